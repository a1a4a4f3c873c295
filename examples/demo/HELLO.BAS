10 REM HELLO.BAS - the first program
20 PRINT "What is your name";
30 INPUT N$
40 IF N$ = "" THEN N$ = "stranger"
50 PRINT "Hello, "; N$; "!"
60 END
