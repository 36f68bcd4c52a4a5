/*
 * Saves the terminal settings, turns off line buffering and echo, blocks in read for one byte
 * (VMIN 1, VTIME 0), then restores the saved settings once pending output has drained.
 */
#include <Server/KeyWait.h>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace Talvex3D
{

void WaitForKey()
{
	fflush(stdout);

	termios Attributes{};
	if (tcgetattr(STDIN_FILENO, &Attributes) != 0)
		return;
	const termios Saved = Attributes;
	Attributes.c_lflag &= ~(ICANON | ECHO);
	Attributes.c_cc[VMIN] = 1;
	Attributes.c_cc[VTIME] = 0;
	if (tcsetattr(STDIN_FILENO, TCSANOW, &Attributes) < 0)
		perror("tcsetattr ICANON");

	char cKey = 0;
	if (read(STDIN_FILENO, &cKey, 1) < 0)
		perror("read()");

	if (tcsetattr(STDIN_FILENO, TCSADRAIN, &Saved) < 0)
		perror("tcsetattr ~ICANON");
}

} // namespace Talvex3D
