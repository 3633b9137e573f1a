/*
 * Program entry: control passes entirely to the desktop shell's run.
 */
#include "shell/desktop/app.hpp"

int main() { velmora::run(); }
