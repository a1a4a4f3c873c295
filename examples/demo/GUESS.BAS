10 REM GUESS.BAS - guess the number from 1 to 100
20 RANDOMIZE TIMER
30 S = INT(RND * 100) + 1
40 T = 0
50 PRINT "I am thinking of a number from 1 to 100."
60 PRINT "Your guess";
70 INPUT G
80 T = T + 1
90 IF G < 1 OR G > 100 THEN PRINT "From 1 to 100, please.": GOTO 60
100 IF G < S THEN PRINT "Higher.": GOTO 60
110 IF G > S THEN PRINT "Lower.": GOTO 60
120 PRINT "You found it in"; T; "guesses."
130 IF T <= 7 THEN PRINT "Well played."
140 END
