#!/bin/sh
# Checks that every include keeps to the floors of the code:
#
#   lib/core < lib/config < lib/cam < lib/vocabulary < lib/device < lib/udps
#     < lib/dp < lib/api
#
# The vocabulary's plain words (lib/vocabulary/words) include nothing of its
# contracts or shared objects.
#
# A file of a floor includes only its own floor and those below it; nothing
# includes lib/api. The modules, the plug-ins, the program and the example
# sit on top and take from the library only the headers of lib/include (the
# C interface and the module contract), never a floor's own headers.
#
# The program's folders under gui/ stand in floors of their own:
#
#   utilities < tdc < shell < image < camera | hdf5 | script < app
#
# A folder includes only its own floor and those below it; the folders that
# share a floor (the features camera, hdf5 and script) do not include each
# other, and nothing includes gui/app, which assembles them. A folder that is
# not in this list fails until it is given its floor here.
#
# Prints each offending include as file:line and exits with 1 when there is
# one. Run from anywhere; it looks at the files git knows.
set -eu
cd "$(dirname "$0")/.."

git ls-files -- lib modules plugins gui examples |
  grep -E '\.(c|cpp|h|hpp)$' |
  xargs grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' |
  awk -F: '
    BEGIN {
      n = split("core config cam vocabulary device udps dp api", names, " ")
      for (i = 1; i <= n; ++i) level[names[i]] = i
      # Folders joined by "|" share a floor.
      n = split("utilities tdc shell image camera|hdf5|script app", floors, " ")
      for (i = 1; i <= n; ++i) {
        m = split(floors[i], names, "|")
        for (j = 1; j <= m; ++j) gui_level[names[j]] = i
      }
      bad = 0
    }
    function complain(why) {
      printf "%s:%s: %s\n", file, line, why
      bad = 1
    }
    {
      file = $1; line = $2
      text = $0
      sub(/^[^:]*:[^:]*:/, "", text)
      match(text, /["<][^">]*[">]/)
      target = substr(text, RSTART + 1, RLENGTH - 2)
      if (target ~ /(^|\/)\.\.\//) { complain("includes by a relative path upwards (" target ")"); next }
      top = target; sub(/\/.*/, "", top)
      has_folder = (index(target, "/") > 0)

      split(file, parts, "/")
      if (parts[1] == "lib" && (parts[2] in level)) {
        own = level[parts[2]]
        if (top == "api" && parts[2] != "api") { complain("includes the roof lib/api (" target ")"); next }
        if (has_folder && (top in level) && level[top] > own)
          complain("lib/" parts[2] " includes the floor above it lib/" top " (" target ")")
        else if (has_folder && (top == "modules" || top == "plugins" || top == "gui" || top == "lib"))
          complain("lib/" parts[2] " reaches out of the library (" target ")")
        else if (parts[2] == "vocabulary" && parts[3] == "words" && top == "vocabulary" && target !~ /^vocabulary\/words\//)
          complain("the vocabulary'"'"'s words include its objects (" target ")")
      } else if (parts[1] == "lib" && parts[2] == "include") {
        if (has_folder && (top in level)) complain("the public headers include a floor (" target ")")
      } else {
        if (parts[1] == "gui") {
          if (!(parts[2] in gui_level)) { complain("gui/" parts[2] " has no floor in this script"); next }
          own = gui_level[parts[2]]
          if (has_folder && (top in gui_level) && top != parts[2]) {
            if (top == "app") { complain("gui/" parts[2] " includes the roof gui/app (" target ")"); next }
            if (gui_level[top] > own) { complain("gui/" parts[2] " includes the floor above it gui/" top " (" target ")"); next }
            if (gui_level[top] == own) { complain("gui/" parts[2] " includes its neighbour gui/" top " (" target ")"); next }
          }
        }
        if (has_folder && ((top in level) || top == "lib"))
          complain(parts[1] " includes the library'"'"'s own headers (" target "); only lib/include is open to it")
        else if (parts[1] != "modules" && has_folder && top == "modules")
          complain(parts[1] " includes a transport module'"'"'s code (" target ")")
      }
    }
    END { exit bad }
  ' || { echo "check-floors: includes run against the floors (see above)" >&2; exit 1; }
echo "check-floors: every include keeps to its floor"
