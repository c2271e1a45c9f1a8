// The terminfo calls as ncurses 5.7 declares them (the ncurses of macOS and of
// OpenBSD's base system), for compiling the capability file against: names and
// signatures only. NCURSES_CONST is empty there, so every name is a writable char *;
// there is no tiparm, and tparm takes its nine parameters as longs.
#pragma once

#define NCURSES_VERSION "5.7"

typedef struct term TERMINAL;
extern TERMINAL* cur_term;

extern "C" {
int setupterm(char* term, int filedes, int* errret);
int del_curterm(TERMINAL* oterm);
char* tigetstr(char* capname);
int tigetflag(char* capname);
int tigetnum(char* capname);
char* tparm(char* str, long p1, long p2, long p3, long p4, long p5, long p6, long p7, long p8, long p9);
}
