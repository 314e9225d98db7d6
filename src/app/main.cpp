#include "app/entry.h"
#include "platform/exit_status.h"

int main(int argc, char** argv) { return tavrik::platform::exit_status(tavrik::run_tavrik(argc, argv)); }
