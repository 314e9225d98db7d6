#include "platform/exit_status.h"

namespace tavrik::platform {

int exit_status(int result) { return result; }

}  // namespace tavrik::platform
