function numbers() { yield 1; throw "stop"; }
foreach (x in numbers()) print(x + "\n");
