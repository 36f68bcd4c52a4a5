-- Type "hello" (or "hello yourname") at the server console.
addCommandHandler("hello", function(command, parameters)
	io.write("Hello, " .. (parameters or "world") .. "! Greetings from the Lua side of the sample resource.\n")
	io.flush()
end)

-- Counts frames; "frames" at the console shows how many have passed.
local frames = 0
addEventHandler("OnProcess", function(event, frameTime)
	frames = frames + 1
end)
addCommandHandler("frames", function()
	io.write(frames .. " frames since the resource started.\n")
	io.flush()
end)
