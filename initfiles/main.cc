// initfiles: creates the empty base files of a new game.
#include "initfiles/init_files.h"

int main() { kvn::RunBaseFileInitializer(); }
