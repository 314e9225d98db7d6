#pragma once

#include <string>
#include <vector>

#include "disc/byte_source.h"
#include "platform/file_io.h"

namespace tavrik {

// The archive's name, on a disc and in a game folder.
constexpr const char* kArchiveFileName = "TUNE_BK.DS";

// The two inputs of a run, found from the data argument and open for reading: the
// archive and the catalogue, each a file of its own or a file of a disc image, with
// their paths as messages name them (a file in an image as if the image were a
// folder: game.iso/SOUND/TUNE_BK.DS).
struct GameFiles {
  platform::FileHandle data_file;       // the archive, or the image
  platform::FileHandle catalogue_file;  // the catalogue, unless it lies in the image
  ByteSource data;
  ByteSource catalogue;
  std::string data_path;
  std::string catalogue_path;
  // The files on the system that hold them: the archive and the catalogue, or the
  // image for both.
  std::string data_file_path;
  std::string catalogue_file_path;
  // In a disc image, the sectors of its own structure (descriptors, path tables,
  // folders), which no write into its files may reach.
  std::vector<DiscExtent> image_structure;
};

// How the inputs are opened: for reading, or (to put music back) for writing in place too.
enum class GameAccess { Read, Update };

// Why the inputs could not be had.
enum class GameFailure {
  None,
  CantOpen,  // a file that is not there or cannot be read: "can't open file."
  Refused,   // a folder or image that does not hold one archive, or a damaged image
};

struct GameOpening {
  GameFailure failure = GameFailure::None;
  std::string message;  // for a refusal: what is wrong, as the error line says it
  std::string path;     // the path the error line names
};

// Finds and opens the inputs. The data argument is the archive, a folder below
// which the one archive lies (a game folder or a mounted disc), or a disc image
// that holds it, told by its content. The catalogue is the executable beside the
// archive; in a folder or image where there is none, the one at its top, named by
// SYSTEM.CNF's BOOT2 line where there is one.
GameOpening open_game(const std::string& data_argument, GameFiles& game, GameAccess access = GameAccess::Read);

}  // namespace tavrik
