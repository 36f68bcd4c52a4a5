// Global functions called wrongly: each language's script sees the same text.
#include "LanguageResourceFixture.h"

#include <gtest/gtest.h>

using namespace Talvex3D::Testing;

namespace
{

using ScriptArgumentErrors = LanguageResourceTest;

// Checks argument errors for colours, polygons and the reflection namespace, plus two calls that
// must succeed. Arguments are numbered from 1, and a missing required argument is reported at its
// own position, as toColour(1, 2) reports argument 3.
TEST_F(ScriptArgumentErrors, ColoursPolygonsAndReflection)
{
	// Each row writes one call in the three script forms, followed by the text every form must
	// see, and rows ending in "ok" must run without error. An explicit nil or null in an optional
	// place is rejected, not treated as absent. toColour packs alpha 255, red, green and blue into
	// a signed integer: 1, 2, 3 gives 0xFF010203, which is -16711165, and four 255s give
	// 0xFFFFFFFF, which is -1.
	ExpectSeenInEveryLanguage({
	    {"toColour('a', 1, 2)", "toColour('a', 1, 2)", "toColour(\"a\", 1, 2)", "Expected integer for argument 1"},
	    {"toColour(1, 2)", "toColour(1, 2)", "toColour(1, 2)", "Expected integer for argument 3"},
	    {"toColour(1, 2, 3, nil)", "toColour(1, 2, 3, null)", "toColour(1, 2, 3, null)",
	     "Expected integer for argument 4"},
	    {"toColour(1, 2, 3, 'x')", "toColour(1, 2, 3, 'x')", "toColour(1, 2, 3, \"x\")",
	     "Expected integer for argument 4"},
	    {"assert(toColour(1, 2, 3) == -16711165 and toColour(255, 255, 255, 255) == -1)",
	     "if (toColour(1, 2, 3) != -16711165 || toColour(255, 255, 255, 255) != -1) throw new Error('wrong')",
	     "if (toColour(1, 2, 3) != -16711165 || toColour(255, 255, 255, 255) != -1) throw \"wrong\"", "ok"},
	    {"inPoly('a')", "inPoly('a')", "inPoly(\"a\")", "Expected Vector2D for argument 1"},
	    {"inPoly(Vec2(), Vec2(), 1)", "inPoly(new Vec2(), new Vec2(), 1)", "inPoly(Vec2(), Vec2(), 1)",
	     "Expected Vector2D for argument 3"},
	    {"reflection.createFunction(1)", "reflection.createFunction(1)", "reflection.createFunction(1)",
	     "Expected Function for argument 1"},
	    {"reflection.call(1)", "reflection.call(1)", "reflection.call(1)", "Expected Function for argument 1"},
	    {"reflection.tostring(1)", "reflection.tostring(1)", "reflection.tostring(1)",
	     "Expected Object for argument 1"},
	    {"reflection.move(XmlElement(), 1)", "reflection.move(new XmlElement(), 1)", "reflection.move(XmlElement(), 1)",
	     "Expected Object for argument 2"},
	    {"local n = platform.name .. sdl.platform assert(sdl.getModState() == 0 and platform.modState == 0)",
	     "if (platform.name + sdl.platform != 'LinuxLinux' || sdl.getModState() != 0) throw new Error('wrong')",
	     "if (platform.name + sdl.platform != \"LinuxLinux\" || sdl.getModState() != 0) throw \"wrong\"", "ok"},
	});
}

// Covers events, timers and commands. An event that was never added gives its own message naming
// the event, not an argument error.
TEST_F(ScriptArgumentErrors, EventsTimersAndCommands)
{
	// Every clear function demands a Timer whatever it is given (number, null or Vec3). Clearing a
	// timer that setImmediate just returned must give a true value. For addCommandHandler, an
	// explicit null as the third argument fails the boolean check just like a string. Unknown
	// commands make both hasCommandHandler and consoleCommand false.
	ExpectSeenInEveryLanguage({
	    {"addEvent(1)", "addEvent(1)", "addEvent(1)", "Expected string for argument 1"},
	    {"addEvent('OnMine', 'a')", "addEvent('OnMine', 'a')", "addEvent(\"OnMine\", \"a\")",
	     "Expected integer for argument 2"},
	    {"addEvent('OnMine', nil)", "addEvent('OnMine', null)", "addEvent(\"OnMine\", null)",
	     "Expected integer for argument 2"},
	    {"assert(addEvent('OnMine', 2))", "if (!addEvent('OnMine', 2)) throw new Error('wrong')",
	     "if (!addEvent(\"OnMine\", 2)) throw \"wrong\"", "ok"},
	    {"addEventHandler('OnMine')", "addEventHandler('OnMine')", "addEventHandler(\"OnMine\")",
	     "Expected Function for argument 2"},
	    {"removeEventHandler()", "removeEventHandler()", "removeEventHandler()", "Expected string for argument 1"},
	    {"triggerEvent()", "triggerEvent()", "triggerEvent()", "Expected string for argument 1"},
	    {"triggerEvent('OnNobody')", "triggerEvent('OnNobody')", "triggerEvent(\"OnNobody\")",
	     "Event 'OnNobody' doesn't exist"},
	    {"setTimeout(1, 2)", "setTimeout(1, 2)", "setTimeout(1, 2)", "Expected Function for argument 1"},
	    {"setTimeout(function() end, 'a')", "setTimeout(function () {}, 'a')", "setTimeout(function() {}, \"a\")",
	     "Expected integer for argument 2"},
	    {"clearTimeout(1)", "clearTimeout(1)", "clearTimeout(1)", "Expected Timer for argument 1"},
	    {"clearInterval(nil)", "clearInterval(null)", "clearInterval(null)", "Expected Timer for argument 1"},
	    {"clearImmediate(Vec3())", "clearImmediate(new Vec3())", "clearImmediate(Vec3())",
	     "Expected Timer for argument 1"},
	    {"assert(clearImmediate(setImmediate(function() end)))",
	     "if (!clearImmediate(setImmediate(function () {}))) throw new Error('wrong')",
	     "if (!clearImmediate(setImmediate(function() {}))) throw \"wrong\"", "ok"},
	    {"addCommandHandler(1, function() end)", "addCommandHandler(1, function () {})",
	     "addCommandHandler(1, function() {})", "Expected string for argument 1"},
	    {"addCommandHandler('mine', function() end, 'x')", "addCommandHandler('mine', function () {}, 'x')",
	     "addCommandHandler(\"mine\", function() {}, \"x\")", "Expected boolean for argument 3"},
	    {"addCommandHandler('mine', function() end, nil)", "addCommandHandler('mine', function () {}, null)",
	     "addCommandHandler(\"mine\", function() {}, null)", "Expected boolean for argument 3"},
	    {"removeCommandHandler(2)", "removeCommandHandler(2)", "removeCommandHandler(2)",
	     "Expected string for argument 1"},
	    {"hasCommandHandler()", "hasCommandHandler()", "hasCommandHandler()", "Expected string for argument 1"},
	    {"hasCommandHandler(Vec2())", "hasCommandHandler(new Vec2())", "hasCommandHandler(Vec2())",
	     "Expected string for argument 1"},
	    {"consoleCommand(nil)", "consoleCommand(null)", "consoleCommand(null)", "Expected string for argument 1"},
	    {"assert(not hasCommandHandler('nobody') and not consoleCommand('nobody'))",
	     "if (hasCommandHandler('nobody') || consoleCommand('nobody')) throw new Error('wrong')",
	     "if (hasCommandHandler(\"nobody\") || consoleCommand(\"nobody\")) throw \"wrong\"", "ok"},
	});
}

// Natives over the calling resource: their arguments are checked before the resource is.
TEST_F(ScriptArgumentErrors, ResourceFunctionsAndKeys)
{
	// The first bad argument from the left is the one reported: exportFunction('f') names argument
	// 2, but exportFunction(1, 2) names argument 1. Unbinding an unbound key gives false, and
	// unbindAllKeys returns nothing. findResourceByName must find the calling resource by its own
	// name.
	ExpectSeenInEveryLanguage({
	    {"exportFunction('f')", "exportFunction('f')", "exportFunction(\"f\")", "Expected Function for argument 2"},
	    {"exportFunction(1, 2)", "exportFunction(1, 2)", "exportFunction(1, 2)", "Expected string for argument 1"},
	    {"fileExists('a', 'x')", "fileExists('a', 'x')", "fileExists(\"a\", \"x\")", "Expected boolean for argument 2"},
	    {"fileExists('a', true, nil)", "fileExists('a', true, null)", "fileExists(\"a\", true, null)",
	     "Expected boolean for argument 3"},
	    {"assert(not fileExists('nothing.txt', true, false))",
	     "if (fileExists('nothing.txt', true, false)) throw new Error('wrong')",
	     "if (fileExists(\"nothing.txt\", true, false)) throw \"wrong\"", "ok"},
	    {"unbindKey('a')", "unbindKey('a')", "unbindKey(\"a\")", "Expected integer for argument 1"},
	    {"assert(not unbindKey(65) and unbindAllKeys() == nil)",
	     "if (unbindKey(65) || unbindAllKeys() !== undefined) throw new Error('wrong')",
	     "if (unbindKey(65) || unbindAllKeys() != null) throw \"wrong\"", "ok"},
	    {"assert(#getResources() > 0 and findResourceByName(thisResource.name).name == thisResource.name)",
	     "if (getResources().length == 0 || findResourceByName(thisResource.name).name != thisResource.name) throw new "
	     "Error('wrong')",
	     "if (getResources().len() == 0 || findResourceByName(thisResource.name).name != thisResource.name) throw "
	     "\"wrong\"",
	     "ok"},
	});
}

} // namespace
