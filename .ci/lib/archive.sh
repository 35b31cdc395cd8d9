# Sourced by the release stages.

# require_entries ARCHIVE ENTRY...: fails, listing the archive, unless every ENTRY is in the
# archive's one top folder.
require_entries() {
  local archive="$1" listing entry
  shift
  listing=$(cmake -E tar tf "$archive")
  for entry in "$@"; do
    if ! grep -qx "[^/]*/$entry" <<<"$listing"; then
      echo "$(basename "$archive") lacks $entry:" >&2
      echo "$listing" >&2
      return 1
    fi
  done
}
