#pragma once

namespace tavrik::platform {

// The status the process can really report for a result of the tool.
int exit_status(int result);

}  // namespace tavrik::platform
