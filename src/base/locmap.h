// The location map: soft names ($SRC_ROOT) for the hard paths where shared trees live.
//
// References $NAME, ${NAME} and $(NAME) in configuration values, file names and
// argument files expand to the environment variable NAME or, failing that, to the first
// hard path of the soft name; "$$" is one '$'. Absolute paths under a hard path soften
// to the soft name and the rest of the path. The map file (ZNV_LOCATION_MAP, or the
// fixed search) is read at most once per process. Paths compare case-sensitively and
// take '/' and '\' as the same separator. All state is process-wide, one thread.
#pragma once

struct dstr;

/// One hard path of a soft name.
struct LocmapHardPath {
    LocmapHardPath* next;  // next hard path of the same soft name
    char* text;            // the path as resolved while reading
    int length;            // length of text
};

/// One soft name, in definition order.
struct LocmapSoftName {
    LocmapSoftName* next;        // next entry (NULL for the last)
    char* name;                  // "$NAME", as written
    LocmapHardPath* hard_paths;  // in file order; NULL when none
};

/// Program start-up: install_dir_init(program), FindIniFile(), locmap_load().
void locmap_init(const char* program);
/// Searches and reads the map once; later calls do nothing until locmap_free.
void locmap_load();
/// The map file to read: 1 with its path in out, 0 when there is none or the map is
/// switched off (ZNV_LOCATION_MAP=NO_MAP).
int locmap_find_file(dstr* out);
/// Reads one map file into the map: 1 when it opened, 0 after message 18.
int locmap_read_file(const char* path);
/// Forgets the whole map; the next locmap_load reads it again.
void locmap_free();
/// 1 once locmap_load has run.
int locmap_loaded();
/// The first soft name in definition order (NULL when none).
const LocmapSoftName* locmap_soft_names();

/// Replaces text by its reference expansion (message 21 for an empty name or an
/// unclosed bracket; an unknown name expands to nothing).
void locmap_expand_dstr(dstr* text);
/// The same on buffer, whose expansion is cut to size-1 characters (size > 0).
void locmap_expand_in_place(char* buffer, int size);

/// The path softened: the soft name and the rest of the path when it lies under one of
/// the map's hard paths (first match in definition order), with every '\' turned into
/// '/'. With escape, each '$' of the path is doubled so that expansion gives it back.
/// The result lives in a shared buffer until the next call, or is the path itself when
/// no map is loaded and nothing needs escaping. NULL for NULL.
const char* locmap_map_path(const char* path, int escape);
/// locmap_map_path with escaping.
const char* locmap_map_path_escaped(const char* path);

/// Removes trailing '/' and '\' in place: index of the last character left, -1 when
/// nothing is left, 0 for NULL.
int strip_trailing_slashes(char* text);
