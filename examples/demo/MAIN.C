/* MAIN.C - counts the lines, words and characters of each file named */
#include <stdio.h>

#include "util.h"

int main(int argc, char *argv[])
{
    int i;
    int failed = 0;
    struct counts totals;

    if (argc < 2) {
        fprintf(stderr, "usage: words FILE...\n");
        return 1;
    }
    for (i = 1; i < argc; i++) {
        FILE *in = fopen(argv[i], "rb");
        if (in == NULL) {
            fprintf(stderr, "words: cannot open %s\n", argv[i]);
            failed = 1;
            continue;
        }
        count_file(in, &totals);
        fclose(in);
        print_counts(&totals, argv[i]);
    }
    return failed;
}
