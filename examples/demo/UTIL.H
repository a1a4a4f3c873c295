/* UTIL.H - the helper routines of the word counter */
#ifndef UTIL_H
#define UTIL_H

#include <stdio.h>

struct counts {
    long lines;
    long words;
    long chars;
};

/* Counts the lines, words and characters that remain in the file. */
void count_file(FILE *in, struct counts *totals);

/* Prints the three counts and the name on one line. */
void print_counts(const struct counts *totals, const char *name);

#endif
