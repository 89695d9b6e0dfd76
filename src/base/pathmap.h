// File option maps: "(pattern => value, pattern => value)" lists of the ini file
// (FileOptMap, LibMap) and the path patterns they use ('?', '*', "**/").
//
// Patterns are relative, '/'-separated and matched case-sensitively against the whole
// path. Maps, lists and their texts come from the no-pool heap and belong to the caller.
#pragma once

/// One pair of a map.
struct PathMapEntry {
    char* pattern;
    char* value;
};

/// The pairs in the order of the text.
struct PathMap {
    int count;
    PathMapEntry* entries;
};

/// A pair in a list under construction (newest first).
struct PathMapNode {
    PathMapNode* next;
    char* pattern;
    char* value;
};

/// The map of the section's FileOptMap variable, or NULL when missing, empty or bad.
PathMap* pathmap_read_file_options(const char* section);
/// The map of the section's LibMap variable, or NULL.
PathMap* pathmap_read_libraries(const char* section);
/// The map of any variable of the section, or NULL.
PathMap* pathmap_read(const char* section, const char* variable);
/// A new map from text, or NULL when it is not a well-formed list or a pattern is
/// refused (printed on standard error).
PathMap* pathmap_parse(const char* text);
/// The pattern, or NULL after printing on standard error why it is refused.
const char* pathmap_check_pattern(const char* pattern);
/// The number of pairs (0 for NULL).
int pathmap_count(const PathMap* map);
/// The pattern or value of pair index; NULL for a NULL map or an index out of range.
const char* pathmap_pattern(const PathMap* map, int index);
const char* pathmap_value(const PathMap* map, int index);
/// 1 when pattern matches the whole path.
int pathmap_match(const char* pattern, const char* path);
/// Index of the first pair whose pattern matches path; -1 when none.
int pathmap_find(const PathMap* map, const char* path);
/// A map of count pairs, not yet filled.
PathMap* pathmap_new(int count);
/// Puts a new pair (copies of pattern and value) at the head of the list; returns it.
PathMapNode* pathmap_list_push(const char* pattern, const char* value, PathMapNode** head);
/// Releases a map with its texts; NULL is allowed.
void pathmap_free(PathMap* map);
/// Releases a whole list from its head with its texts; NULL is allowed.
void pathmap_list_free(PathMapNode* head);
