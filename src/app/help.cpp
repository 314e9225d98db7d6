#include "app/help.h"

#include "util/console.h"

namespace tavrik {

namespace {

// Plain ASCII, in the man page's words.
constexpr const char* kHelp =
    "Usage: tavrik [-e | -d | -l] FILE_NAME [DEST_PATH]\n"
    "       tavrik --help | --version\n"
    "\n"
    "Takes the background-music tracks out of a PlayStation 2 game's music archive.\n"
    "FILE_NAME is the archive, TUNE_BK.DS; a folder below which it lies (a game\n"
    "folder or a mounted disc); or the game's disc image (.iso, or a raw .bin),\n"
    "which is only read. The catalogue of its tracks is read from the game's\n"
    "executable, KOVA_318.42, beside the archive (any case), or at the top of the\n"
    "folder or image (the one SYSTEM.CNF names).\n"
    "\n"
    "Modes (one file for each track of the catalogue):\n"
    "  (none)  interleave: DEST_PATH/NAME, the track's stereo ADPCM as one headerless\n"
    "          stream with a 16-byte interleave, without each block's end padding\n"
    "  -e      raw: DEST_PATH/NAME, the track's bytes unchanged\n"
    "  -d      decode: DEST_PATH/NAME.wav, 16-bit stereo PCM at 44,100 Hz (the name\n"
    "          without its folder part and last extension)\n"
    "  -l      list: writes nothing; prints each track's name, size and offset\n"
    "\n"
    "Files go to DEST_PATH (made if missing; any name, \"a\" too), or to the current\n"
    "folder without it.\n"
    "The folders named in track names (bgm\\title.bin) are made inside it.\n"
    "Each file is written under a hidden temporary name and renamed into place once\n"
    "complete: files appear whole or not at all, and a track that fails or is\n"
    "interrupted leaves an earlier file of that name as it was.\n"
    "\n"
    "Exit status:\n"
    "  0       every track was written (or listed)\n"
    "  1       a track failed or was refused, the catalogue or the disc image is\n"
    "          damaged, a folder or image holds no single archive, or standard\n"
    "          output could not be written\n"
    "  26      the usage text was printed\n"
    "  other   an input could not be opened: the length of the error line (255 at most)\n"
    "\n"
    "Examples:\n"
    "  tavrik -l game.iso\n"
    "  tavrik -d game.iso ~/music\n"
    "  tavrik -l /media/ps2\n"
    "  tavrik -e TUNE_BK.DS raw\n"
    "\n"
    "See tavrik(1).\n";

}  // namespace

int print_help() {
  print("%s", kHelp);
  return 0;
}

}  // namespace tavrik
