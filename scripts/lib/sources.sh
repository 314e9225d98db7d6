# Copies the project's sources (what git tracks, and new files it does not ignore;
# without git, everything but build/) into a folder: the tree a clean clone of
# this work tree would have.
copy_sources() {
  local destination="$1"
  mkdir -p "$destination"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
      tar --null -T - -cf - | tar -xmf - -C "$destination"
  else
    tar --exclude=./build --exclude=./.git -cf - . | tar -xmf - -C "$destination"
  fi
}

# The date every package file carries: SOURCE_DATE_EPOCH when set, otherwise
# the last commit's, otherwise the changelog's.
export_source_date() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
    else
      SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -STimestamp)"
    fi
  fi
  export SOURCE_DATE_EPOCH
}
