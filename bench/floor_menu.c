/* The floor for the benchmark: about the least a terminal menu can do. Raw mode,
 * the alternate screen, the menu drawn once; Down and Up rewrite only the two lines
 * that change; between keys it sleeps in read(). Esc (alone) or q quits.
 *
 *   floor_menu TITLE ITEM...
 *
 * The menu stands where KESTREL's roster stands, one item a row, the highlight in
 * reverse video, and stops at the first and the last item. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

enum { TOP_ROW = 7, LEFT_COL = 27, WIDTH = 26, MAX_ITEMS = 16 };

static char out[4096];
static size_t out_len;

static void put(const char *s) {
  size_t n = strlen(s);
  if (out_len + n > sizeof out) n = sizeof out - out_len;
  memcpy(out + out_len, s, n);
  out_len += n;
}

static void flush_out(void) {
  size_t done = 0;
  while (done < out_len) {
    ssize_t w = write(STDOUT_FILENO, out + done, out_len - done);
    if (w <= 0) break;
    done += (size_t)w;
  }
  out_len = 0;
}

/* One item's line: cursor there, the label padded to the menu's width. */
static void item_line(int i, const char *label, int highlighted) {
  char line[128];
  snprintf(line, sizeof line, "\033[%d;%dH%s %-*.*s\033[m", TOP_ROW + 2 + i + 1, LEFT_COL + 1,
           highlighted ? "\033[7m" : "", WIDTH - 1, WIDTH - 1, label);
  put(line);
}

int main(int argc, char **argv) {
  struct termios saved, raw;
  char title[128];
  char in[64];
  int count = argc - 2;
  int at = 0;
  int i;

  if (count < 1 || count > MAX_ITEMS) {
    fputs("usage: floor_menu TITLE ITEM... (1 to 16 items)\n", stderr);
    return 2;
  }
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);

  /* Alternate screen, hidden cursor, application cursor keys, clear. */
  put("\033[?1049h\033[?25l\033[?1h\033[H\033[2J");
  snprintf(title, sizeof title, "\033[%d;%dH%s", TOP_ROW, LEFT_COL + 1, argv[1]);
  put(title);
  for (i = 0; i < count; ++i) item_line(i, argv[2 + i], i == at);
  flush_out();

  for (;;) {
    ssize_t n = read(STDIN_FILENO, in, sizeof in);
    int next = at;
    if (n <= 0) break;
    /* A terminal sends a key's sequence in one write: a read of just ESC is Esc. */
    if ((n == 1 && in[0] == 27) || (n == 1 && in[0] == 'q')) break;
    if (n == 3 && in[0] == 27 && (in[1] == 'O' || in[1] == '[')) {
      if (in[2] == 'B' && at + 1 < count) next = at + 1;
      if (in[2] == 'A' && at > 0) next = at - 1;
    }
    if (next != at) {
      item_line(at, argv[2 + at], 0);
      item_line(next, argv[2 + next], 1);
      at = next;
      flush_out();
    }
  }

  put("\033[?1l\033[?25h\033[?1049l");
  flush_out();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return 0;
}
