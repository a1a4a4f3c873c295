/* UTIL.C - counting and printing for the word counter */
#include "util.h"

static int is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void count_file(FILE *in, struct counts *totals)
{
    int c;
    int in_word = 0;

    totals->lines = 0;
    totals->words = 0;
    totals->chars = 0;
    while ((c = getc(in)) != EOF) {
        totals->chars++;
        if (c == '\n')
            totals->lines++;
        if (is_blank(c)) {
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            totals->words++;
        }
    }
}

void print_counts(const struct counts *totals, const char *name)
{
    printf("%7ld %7ld %7ld %s\n", totals->lines, totals->words,
           totals->chars, name);
}
