// Events reach JavaScript handlers too: this one runs once the server has started.
addEventHandler("OnServerStart", function (event) {
	setTimeout(function () {
		consoleCommand("/hello JavaScript");
	}, 1000);
});
