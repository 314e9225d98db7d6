#pragma once

namespace tavrik {

// What the walk does with each track, chosen by the option letter.
enum class RunMode { Extract = 0, ExtractRaw = 1, Decode = 2, List = 3 };

}  // namespace tavrik
