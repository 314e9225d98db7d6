#include "app/help.h"

#include "platform/paths.h"
#include "util/console.h"

namespace tavrik {

namespace {

// Plain ASCII, in the man page's words.
constexpr const char* kHelp =
    "Usage: tavrik [-e | -d | -l] FILE_NAME [DEST_PATH] [--track SEL]...\n"
    "       tavrik [-l] --json FILE_NAME [--track SEL]...\n"
    "       tavrik -d FILE_NAME - --track SEL\n"
    "       tavrik -r [-v] FILE_NAME WAV_FOLDER\n"
    "       tavrik --help | --version\n"
    "\n"
    "Takes the background-music tracks out of a PlayStation 2 game's music archive.\n"
    "FILE_NAME is the archive, TUNE_BK.DS; a folder below which it lies (a game\n"
    "folder or a mounted disc); or the game's disc image (.iso, or a raw .bin),\n"
    "which only -r writes into. The catalogue of its tracks is read from the game's\n"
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
    "  -r      replace: puts the WAVs of WAV_FOLDER back into the game, in place, as\n"
    "          the music of the tracks -d names so (16-bit stereo PCM, 44,100 Hz;\n"
    "          each must fit its track's space); a WAV as -d wrote it is kept as\n"
    "          it is; -v prints each track's signal-to-noise ratio\n"
    "\n"
    "Options (anywhere on the command line):\n"
    "  --track SEL  only the tracks SEL chooses, in catalogue order: an index from 1\n"
    "               (3), a range (3-7), or a glob on the name as -l lists it ('*'\n"
    "               any characters, '?' one, case-sensitive: 'bgm\\boss*', '*.bin');\n"
    "               may be given again. A chosen track decodes to the bytes a full\n"
    "               run gives it. Choosing nothing is an error. Not with -r, whose\n"
    "               WAVs choose its tracks.\n"
    "  --json       the listing as one JSON document on standard output: paths,\n"
    "               archive size, and each track's index, name, offset, size, the\n"
    "               names each mode writes and -d's exact length in sample frames\n"
    "               and seconds\n"
    "  -            as -d's DEST_PATH: the one chosen track's WAV to standard output,\n"
    "               the console's lines to standard error\n"
    "\n"
    "Files go to DEST_PATH (made if missing), or to the current folder without it\n"
    "(on Windows, tavrik.exe's own). With -e and the default mode the folders\n"
    "named in track names (bgm\\title.bin) are made inside it; -d writes every WAV\n"
    "at its top, named without the folder part. The default mode and -d leave out\n"
    "each block's end padding, so their files may be shorter than announced.\n"
    "Each file is written unnamed (Linux) or under a hidden temporary name, and named\n"
    "once complete: files appear whole or not at all, and a track that fails or is\n"
    "interrupted leaves an earlier file of that name as it was.\n"
    "A replace (the only mode that writes into the game's files, or its image)\n"
    "first saves what it overwrites in FILE.tavrik-undo beside the archive (or\n"
    "image), then reads the new music back as -d reads it; a run of any mode that\n"
    "finds that journal, left by a replace that did not finish, restores the files\n"
    "from it first.\n"
    "\n"
    "Exit status:\n"
    "  0       every track was written (or listed, or replaced)\n"
    "  1       a track or a WAV failed or was refused, the catalogue, the disc\n"
    "          image or an undo journal is damaged, a folder or image holds no\n"
    "          single archive, or standard output could not be written (every\n"
    "          track is still written first)\n"
    "  26      the usage text was printed\n"
    "  other   an input could not be opened: the length of the error line (255 at most)\n"
    "\n"
    "Errors are lines beginning \"error : \": at the start of a line, but after an\n"
    "extraction's announcement on its line (then an empty line follows).\n"
    "\n"
    "Examples:\n";

// The examples in the system's own paths.
constexpr const char* kPosixExamples =
    "  tavrik -l game.iso\n"
    "  tavrik -d game.iso ~/music\n"
    "  tavrik -l /media/ps2\n"
    "  tavrik -e TUNE_BK.DS raw\n"
    "  tavrik -r -v game.iso ~/music\n"
    "  tavrik --json game.iso | jq -r '.tracks[] | [.index, .name, .seconds] | @tsv'\n"
    "  tavrik -d game.iso - --track 3 | flac -o track3.flac -\n"
    "\n"
    "See tavrik(1).\n";
constexpr const char* kWindowsExamples =
    "  tavrik /l C:\\games\\game.iso\n"
    "  tavrik /d C:\\games\\game.iso C:\\music\n"
    "  tavrik /l D:\\\n"
    "  tavrik /e D:\\TUNE_BK.DS C:\\raw\n"
    "  tavrik /r /v C:\\games\\game.iso C:\\music\n"
    "  tavrik --json C:\\games\\game.iso > tracks.json\n"
    "  tavrik /d C:\\games\\game.iso - --track 3 | flac -o track3.flac -\n"
    "\n"
    "See README.txt.\n";

}  // namespace

int print_help() {
  print("%s%s", kHelp, platform::kIsWindows ? kWindowsExamples : kPosixExamples);
  return 0;
}

}  // namespace tavrik
