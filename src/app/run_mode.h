#pragma once

namespace tavrik {

// What the walk does with each track, chosen by the option letter: none, e, d or l.
enum class RunMode { Interleave, Raw, Decode, List };

}  // namespace tavrik
