/*
 * Reads two kinds of optional plugin argument out of a JSON object: a boolean flag and a list of
 * file filters. Arguments that are not an object, an absent key and a null value all give the
 * default. A value of the wrong kind becomes an error built from the shared argument texts.
 */
#include "shell/desktop/plugin_args.hpp"

namespace velmora {

Result<bool> read_optional_flag(const Json& args, std::string_view command, std::string_view key, bool fallback) {
  if (!args.is_object()) return fallback;
  auto found = args.find(std::string(key));
  if (found == args.end() || found->is_null()) return fallback;
  if (!found->is_boolean()) return make_error(arg::invalid_args_text(command, key, mismatch_reason(*found, "a boolean")));
  return found->get<bool>();
}

Result<std::vector<FileFilter>> read_file_filters(const Json& args, std::string_view command) {
  std::vector<FileFilter> filters;
  if (!args.is_object()) return filters;
  auto found = args.find("filters");
  if (found == args.end() || found->is_null()) return filters;
  if (!found->is_array()) return make_error(arg::invalid_args_text(command, "filters", mismatch_reason(*found, "a sequence")));
  for (const auto& item : *found) {
    if (!item.is_object()) return make_error(arg::invalid_args_text(command, "filters", mismatch_reason(item, "struct Filter")));
    auto name = arg::read_key<arg::Text>(item, command, "name");
    // The first filter whose name or extensions fail to read stops the whole read, and the filters
    // already read are dropped with it.
    if (!name) return std::move(name).take_error();
    auto extensions = arg::read_key<arg::TextList>(item, command, "extensions");
    if (!extensions) return std::move(extensions).take_error();
    filters.push_back({std::move(*name), std::move(*extensions)});
  }
  return filters;
}

}  // namespace velmora
