// The title page between start-up and the pilot roster: it stays until a key, a
// left-button release or ten and a half seconds.
#pragma once

struct mouse;

// Shows the logo and returns when its wait ends, with the logo window closed.
void show_logo(mouse* m);
