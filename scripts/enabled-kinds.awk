# The "Enabled" lines of tessaline.ini, read as the program reads its
# settings files (platform/ini.h): section and key names ignore letter case
# and the blanks around them, the first section and the first key of a name
# count, a value is trimmed and loses one pair of quotes around it, and
# "1" or "true" in any case is on. Run with LC_ALL=C, on single-byte text
# (a UTF-16 file with its zero bytes taken out reads too).
#
#   awk -f enabled-kinds.awk FILE
#       prints "[NAME]" for each section whose Enabled is on, NAME upper-cased
#   KINDS_VALUE=0|1 KINDS_SECTIONS='[NAME]\n[NAME]' awk -f enabled-kinds.awk FILE
#       prints FILE with the Enabled value of each section of the list (one a
#       line, as the first form prints them) set to KINDS_VALUE; nothing else
#       of the file changes
#
# The names come through the environment, never -v, which would take
# backslashes in them for escapes.
function trim(s) {
  sub(/^[ \t\r\n\f\v]+/, "", s)
  sub(/[ \t\r\n\f\v]+$/, "", s)
  return s
}

BEGIN {
  setting = "KINDS_VALUE" in ENVIRON && ENVIRON["KINDS_VALUE"] != ""
  if (setting) {
    value = ENVIRON["KINDS_VALUE"]
    n = split(ENVIRON["KINDS_SECTIONS"], list, "\n")
    for (i = 1; i <= n; i++) if (list[i] != "") wanted[list[i]] = 1
  }
  section = ""
}

{
  line = $0
  if (NR == 1) sub(/^(\357\273\277|\377\376)/, "", line)
  text = trim(line)
  if (substr(text, 1, 1) == "[") {
    name = substr(text, 2)
    end = index(name, "]")
    if (end) name = substr(name, 1, end - 1)
    name = toupper(trim(name))
    # A later section of a name already seen is never read.
    section = (name in seen) ? "" : name
    seen[name] = 1
    if (setting) print
    next
  }
  equals = index(line, "=")
  key = equals ? toupper(trim(substr(line, 1, equals - 1))) : ""
  if (section != "" && key == "ENABLED" && !(section in taken)) {
    taken[section] = 1
    if (setting) {
      if (("[" section "]") in wanted) {
        print substr(line, 1, equals) value (($0 ~ /\r$/) ? "\r" : "")
        next
      }
    } else {
      v = trim(substr(line, equals + 1))
      quote = substr(v, 1, 1)
      if (length(v) >= 2 && (quote == "\"" || quote == "'") && substr(v, length(v)) == quote)
        v = substr(v, 2, length(v) - 2)
      if (v == "1" || tolower(v) == "true") print "[" section "]"
    }
  }
  if (setting) print
}
