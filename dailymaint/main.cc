// dailymaint: the once-a-day maintenance run over the game's data files.
#include "dailymaint/daily_run.h"

int main() { kvn::RunDailyMaintenance(); }
