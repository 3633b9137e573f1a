#pragma once
// The five file commands through which the page reads and writes files anywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/command_table.hpp"
#include "shell/core/reply.hpp"
#include "util/result.hpp"

namespace velmora {

// A file that is not a regular one (a pipe above all) is refused at once, naming it.
Result<std::string> read_text_file(const std::string& path);
// The text with how the file stands: {content, beingWritten, heldOpen, writersKnown,
// changedAgoMs, stamp} (see `file_write_state`). A file that changed while it was read is told
// as being written. A file that no writer holds, on a folder where writers can be told, and
// that still bears `unless_stamp` is not read again: the answer says {unchanged: true} in place
// of its content.
Result<Json> read_text_file_with_state(const std::string& path, const std::optional<std::string>& unless_stamp = std::nullopt);
// How a replacing write treats a file that is a symbolic link leading out (a received book's
// glossary linked to the author's own files): written through only with the author's yes,
// `through_link_out`; without it the write is refused, naming the file and where it leads, and
// confined so that a link swapped in after that check is refused too. A file beneath
// `book_folder` is judged against the book's folder (a translation in its i18n/ folder may link
// to a file elsewhere in the book); any other file against the folder that holds it.
//
// The yes holds for the place the author was shown, `allowed_target`: at the moment of writing
// the link is followed again, and one that now leads elsewhere is refused (the text begins with
// `link_moved_prefix`) instead of carrying the words to a place the author never saw. The write
// then replaces the file at that place itself, so a link pointed elsewhere between the check and
// the write cannot move it either. Without a target (an older caller) the link is followed as it
// stands.
struct LinkOutRule {
  std::string book_folder;
  bool through_link_out = false;
  std::optional<std::string> allowed_target;
};
// The start of the refusal of a write through a link out that no longer leads where the author
// allowed; the page asks again.
inline constexpr std::string_view link_moved_prefix = "Lien modifié depuis votre accord: ";
// Replaces a file, following `rule`.
Result<void> write_text_file(const std::string& path, const std::string& content, const LinkOutRule& rule = {});
// The start of the error a conditional write answers when the file is no longer what the
// writer read; the path follows it. The page recognises the refusal by this text.
inline constexpr std::string_view changed_since_read_prefix = "Fichier modifié entre-temps: ";
// The start of the error a conditional write answers while another program holds the file
// open for writing (see `file_write_state`); the path follows. The page puts the write off.
inline constexpr std::string_view being_written_prefix = "Fichier en cours d'écriture par un autre programme: ";
// The start of the error a conditional write answers while another program keeps the file open
// for writing past the time it is taken as done (a logger), without the author's word to
// replace it; the path follows. The page keeps waiting and lets the author choose.
inline constexpr std::string_view held_open_prefix = "Fichier tenu ouvert en écriture par un autre programme: ";
// Writes only if the file's bytes still hash to `expected_sha256` (64 lowercase hex digits of
// their SHA-256): a writer that merged its change into what it read must not replace what
// another program wrote meanwhile. A file that is gone counts as changed. A link out as for
// `write_text_file`.
Result<void> write_text_file_if_unchanged(const std::string& path, const std::string& content,
                                          const std::string& expected_sha256, const LinkOutRule& rule = {});
// Creates a new file readable and writable by its owner alone (mode 0600); an existing entry at
// the path is refused, never replaced.
Result<void> write_owner_only_text_file(const std::string& path, const std::string& content);
// Creates a new file with the default mode for new files, for a starter file a book lacks. An
// entry already at the path is refused, never replaced nor written through: a symbolic link
// (even one pointing nowhere) is named as such in the error.
Result<void> create_text_file(const std::string& path, const std::string& content);
Result<RawBytes> read_binary_file(const std::string& path);
Result<std::string> write_binary_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
Result<std::string> copy_file(const std::string& source, const std::string& dest);

void register_file_commands(CommandTable& table);

}  // namespace velmora
