// sysedit: the operator's interactive editor for the game's data files.
#include "sysedit/editor.h"

int main() { kvn::RunSystemEditor(); }
