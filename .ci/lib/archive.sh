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

# require_links_resolve FOLDER: fails, naming each, unless every link of every Markdown page
# under FOLDER to a file (not to the web, not within the page) names one that is there, from
# the page's own folder. Prints each page with the number of its links that resolve.
require_links_resolve() {
  local folder="$1" page target broken=0 found
  while IFS= read -r page; do
    found=0
    while IFS= read -r target; do
      case "$target" in
        http:* | https:* | mailto:* | '#'*) continue ;;
      esac
      if [ -e "$(dirname "$page")/${target%%#*}" ]; then
        found=$((found + 1))
      else
        echo "${page#"$folder"/}: the link to $target leads nowhere in the package" >&2
        broken=1
      fi
    done < <(grep -o '](\([^) ]*\))' "$page" | sed 's/^](//; s/)$//')
    echo "${page#"$folder"/}: $found links to files in the package"
  done < <(find "$folder" -name '*.md' | sort)
  return "$broken"
}
