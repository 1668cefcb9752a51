// gamefiles: checks, backs up, restores and exports a Kalvorn game.
#include <cstdio>

#include "gamefiles/gamefiles.h"

int main(int argc, char** argv) { return kvn::RunGamefiles(argc, argv, stdout, stderr); }
