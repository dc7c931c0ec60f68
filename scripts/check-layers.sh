#!/usr/bin/env bash
# Checks that the code's folders depend on each other only downwards, that
# Qt Widgets and Qt Gui stay in the window (app/ and the */ui/ dialog
# folders), and that the service program (service/) links neither.
#
#   scripts/check-layers.sh                  include check over the sources, no build needed
#   scripts/check-layers.sh --build DIR      also the link graph of the configured build DIR
#   scripts/check-layers.sh --build DIR --table
#                                            and print the library dependency table (markdown)
#
# Exits 1 on any violation, 2 on a usage or configure error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() { sed -n '5,9s/^# \{0,1\}//p' "$0" >&2; exit 2; }
build_dir=""
table=0
while (($#)); do
  case "$1" in
    --build) (($# >= 2)) || usage; build_dir="$2"; shift 2 ;;
    --table) table=1; shift ;;
    -h|--help) usage ;;
    *) echo "check-layers: unknown argument '$1'" >&2; usage ;;
  esac
done
if ((table)) && [[ -z "$build_dir" ]]; then
  echo "check-layers: --table needs --build DIR" >&2
  exit 2
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# --- Qt Widgets and Qt Gui headers ------------------------------------------------
# The installed module folder names every class header, so new classes need no
# list upkeep; the fixed list keeps the check working on a machine without Qt.
module_classes() { # module fallback-list
  local dir
  for dir in /usr/include/*/qt6/"$1" /usr/include/qt6/"$1"; do
    if [[ -d "$dir" ]]; then
      ls "$dir" | tr '\n' ' '
      return
    fi
  done
  echo "$2"
}
widgets="$(module_classes QtWidgets "QWidget QMainWindow QApplication QLabel QListView QListWidget QPushButton
  QMessageBox QDialog QMenu QMenuBar QStatusBar QSystemTrayIcon QStyledItemDelegate QLineEdit QCheckBox QComboBox
  QFileDialog QTreeView QAbstractItemView QTextEdit QPlainTextEdit QSpinBox QGroupBox QLayout QVBoxLayout
  QHBoxLayout QGridLayout QFormLayout QDialogButtonBox QScrollArea QToolTip QStyle QHeaderView QFrame QSplitter")"
gui="$(module_classes QtGui "QGuiApplication QWindow QPainter QPixmap QImage QIcon QColor QFont QFontMetrics
  QPalette QBrush QPen QKeySequence QKeyEvent QMouseEvent QAction QShortcut QClipboard QDesktopServices QScreen
  QCursor")"

# --- include check ---------------------------------------------------------------
# Build folders and hidden folders hold no sources of ours; a build folder may
# have any name, so a CMake cache marks it too.
prune=(-name '.*' -o -path './build*')
for dir in "$root"/*/; do
  [[ -f "$dir/CMakeCache.txt" ]] && prune+=(-o -path "./$(basename "$dir")")
done
(cd "$root" && find . -mindepth 1 -type d \( "${prune[@]}" \) -prune -o -type f -print) |
  sed 's|^\./||' >"$tmp/files"
grep -E '\.(h|hh|hpp|hxx|c|cc|cpp|cxx|ipp|inl|tpp)$' "$tmp/files" | grep -v '^tests/' >"$tmp/sources" || true

status=0
if [[ -s "$tmp/sources" ]]; then
  (cd "$root" && xargs -d '\n' awk -v widgets="$widgets" -v gui="$gui" -v listing="$tmp/files" '
    BEGIN {
      # Direct dependencies; a folder may reach everything below them.
      deps["common"] = ""
      deps["platform"] = "common"
      deps["data"] = "common"
      deps["link"] = "platform"
      deps["log"] = "common"
      deps["core"] = "data log"
      deps["accounting"] = "core platform"
      deps["gateway"] = "core accounting"
      deps["mail602"] = "core platform"
      deps["status"] = "common platform"
      deps["engine"] = "gateway accounting mail602 link status"
      deps["sim"] = "link data platform common"
      deps["fuzz"] = "link data gateway core common agentkv status"
      # app, service, the */ui folders, agentkv, bench and tests follow their own rules below.
      known["app"] = known["service"] = known["agentkv"] = known["bench"] = known["tests"] = 1
      for (l in deps) known[l] = 1
      norder = split("engine status mail602 gateway accounting core log link data platform common", order, " ")
      for (l in deps) { split("", seen); reach(l, l) }
      # Only the agent libraries have dialogs of their own.
      n = split("common platform data link log core accounting gateway mail602 status engine", hosts, " ")
      for (i = 1; i <= n; i++) uihost[hosts[i]] = 1

      n = split(widgets, w, /[ \t\n]+/)
      for (i = 1; i <= n; i++) if (w[i] != "") widget[w[i]] = 1
      # QtGui classes in Qt 6: the window may use them, nothing below it.
      delete widget["QAction"]; delete widget["QShortcut"]
      n = split(gui, g, /[ \t\n]+/)
      for (i = 1; i <= n; i++) if (g[i] != "" && g[i] !~ /^q[a-z]/) guiclass[g[i]] = 1

      while ((getline f < listing) > 0) exists[f] = 1
      close(listing)
    }

    function reach(top, l,    n, d, i) {
      n = split(deps[l], d, " ")
      for (i = 1; i <= n; i++) {
        if (d[i] in seen) continue
        seen[d[i]] = 1
        allowed[top, d[i]] = 1
        reach(top, d[i])
      }
    }

    function normalise(p,    n, c, out, k, i) {
      n = split(p, c, "/"); k = 0
      for (i = 1; i <= n; i++) {
        if (c[i] == "" || c[i] == ".") continue
        if (c[i] == "..") { if (k > 0) k--; continue }
        out[++k] = c[i]
      }
      p = ""
      for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
      return p
    }

    # The folder a path belongs to: its top folder, or "<top>/ui" for a dialog folder.
    function layer_of(p,    n, c) {
      n = split(p, c, "/")
      if (n < 2) return ""
      if (n >= 3 && c[2] == "ui" && (c[1] in uihost)) return c[1] "/ui"
      return c[1]
    }

    function is_ui(l) { return l ~ /\/ui$/ }
    function is_known(l) { return (l in known) || is_ui(l) }

    # What from may include besides itself, in words, for the message.
    function may_reach(from,    s, i, host) {
      if (from == "app") return "engine and below, any */ui"
      if (from == "service") return "engine and below"
      if (from == "bench") return "app, any */ui, engine and below"
      if (from == "agentkv") return "only mail602/*Abi* or *ABI* headers"
      if (is_ui(from)) { host = from; sub(/\/ui$/, "", host); return host ", engine and below" }
      s = ""
      for (i = 1; i <= norder; i++) if ((from, order[i]) in allowed) s = s (s == "" ? "" : " ") order[i]
      return s == "" ? "nothing" : s
    }

    function may_include(from, to, path,    host, base) {
      if (from == to) return 1
      if (from == "agentkv") {
        base = path; sub(/.*\//, "", base)
        return to == "mail602" && base ~ /Abi|ABI/
      }
      if (from == "service") return to == "engine" || (("engine", to) in allowed)
      if (from == "bench") return to == "app" || is_ui(to) || to == "engine" || (("engine", to) in allowed)
      if (from == "app") return is_ui(to) || to == "engine" || (("engine", to) in allowed)
      if (is_ui(from)) {
        host = from; sub(/\/ui$/, "", host)
        if (to == host || ((host, to) in allowed)) return 1
        return to == "engine" || (("engine", to) in allowed)
      }
      return (from, to) in allowed
    }

    function fail(msg) { printf "%s:%d: %s\n", FILENAME, FNR, msg; bad = 1 }

    FNR == 1 {
      in_comment = 0
      dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
      if (dir == FILENAME) dir = ""
      from = layer_of(FILENAME)
      window = (from == "app" || is_ui(from) || from == "bench")
      if (!is_known(from)) {
        printf "%s: folder \"%s\" is not in the layer table of scripts/check-layers.sh\n", FILENAME, \
          (from == "" ? "." : from)
        bad = 1
        nextfile
      }
    }

    # Includes inside block comments do not count. Literals and line comments
    # go first so that a "/*" inside them opens nothing.
    {
      raw = $0
      if (in_comment) {
        k = index(raw, "*/")
        if (k == 0) next
        raw = substr(raw, k + 2); in_comment = 0
      }
      code = raw
      gsub(/\047(\\.|[^\047\\])\047/, "", code)
      gsub(/"(\\.|[^"\\])*"/, "", code)
      sub(/\/\/.*/, "", code)
      while ((k = index(code, "/*")) > 0) {
        rest = substr(code, k + 2); e = index(rest, "*/")
        if (e == 0) { in_comment = 1; break }
        code = substr(code, 1, k - 1) " " substr(rest, e + 2)
      }
      if (raw ~ /^[ \t]*#[ \t]*include[ \t]*[<"]/) check(raw)
    }

    function check(line,    quoted, name, text, local, rooted, c, target, to, base) {
      sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
      quoted = substr(line, 1, 1) == "\""
      name = substr(line, 2)
      if (quoted) sub(/".*/, "", name)
      else sub(/>.*/, "", name)
      text = quoted ? "\"" name "\"" : "<" name ">"

      if (quoted) {
        # As the compiler looks: next to the includer first, then from the root;
        # a header not there (yet) counts where its path names it.
        local = normalise((dir == "" ? "" : dir "/") name)
        rooted = normalise(name)
        split(rooted, c, "/")
        if (local in exists) target = local
        else if ((rooted in exists) || (c[1] in known)) target = rooted
        else target = local
        to = layer_of(target)
        if (!is_known(to)) {
          fail("#include " text ": " target " lies outside the layer folders (not in the layer table)")
          return
        }
        if (!may_include(from, to, target)) {
          fail("#include " text ": " from " may not reach " to " (" from " may include: " may_reach(from) ")")
          return
        }
        if (target in exists) return
      }

      # System headers, and quoted names that are no file of ours.
      if (!window) {
        base = name; sub(/^Qt[A-Za-z]*\//, "", base)
        if (name ~ /^Qt(Widgets|OpenGLWidgets|PrintSupport|SvgWidgets)(\/|$)/ || (base in widget))
          fail("#include " text ": Qt Widgets below the window (only app/ and */ui/ may use Qt Widgets)")
        else if (from != "tests" && from != "bench" && (name ~ /^QtGui(\/|$)/ || (base in guiclass)))
          fail("#include " text ": Qt Gui below the window (only app/ and */ui/ may use Qt Gui)")
      }
    }

    END { exit bad }
  ' <"$tmp/sources") || status=1
fi

# --- link check --------------------------------------------------------------------
# Widgets and Gui may reach only the window, the program, the dialog libraries,
# the tests and the README's screenshot taker: the service and everything below
# the window link neither.
if [[ -n "$build_dir" ]]; then
  if ! cmake -S "$root" -B "$build_dir" --graphviz="$tmp/graph/deps.dot" >"$tmp/configure.log" 2>&1; then
    cat "$tmp/configure.log" >&2
    echo "check-layers: configuring $build_dir failed" >&2
    exit 2
  fi
  awk -v table="$table" '
    # Nodes: "node3" [ label = "agent_core", shape = octagon ];
    # Edges: "node3" -> "node8"  // agent_core -> Qt6::Gui   (a style in brackets may follow)
    /^[ \t]*subgraph[ \t]+clusterLegend/ { legend = 1 }
    legend { if ($0 ~ /^[ \t]*}/) legend = 0; next }
    /->/ {
      if (match($0, /^[ \t]*"?[^" \t]+"?[ \t]*->[ \t]*"?[^" \t;\[]+"?/)) {
        e = substr($0, RSTART, RLENGTH); gsub(/[" \t]/, "", e)
        split(e, p, "->")
        if (!((p[1], p[2]) in edge)) { edge[p[1], p[2]] = 1; out[p[1]] = out[p[1]] " " p[2] }
      }
      next
    }
    /\[.*label[ \t]*=/ {
      id = $0; sub(/^[ \t]*"?/, "", id); sub(/"?[ \t]*\[.*/, "", id)
      l = $0; sub(/.*label[ \t]*=[ \t]*"/, "", l); sub(/".*/, "", l)
      s = ""; if (match($0, /shape[ \t]*=[ \t]*[a-z]+/)) { s = substr($0, RSTART, RLENGTH); sub(/.*=[ \t]*/, "", s) }
      label[id] = l; shape[id] = s; ids[++count] = id
    }

    # Depending on a program (add_dependencies) links nothing of it.
    function links(d) { return shape[d] != "egg" }
    # Whether id links the Qt module (directly or through what it links).
    function reaches(id, module,    n, d, i) {
      if ((id, module) in memo) return memo[id, module]
      memo[id, module] = 0
      if (label[id] == module) return memo[id, module] = 1
      n = split(out[id], d, " ")
      for (i = 1; i <= n; i++) if (links(d[i]) && reaches(d[i], module)) return memo[id, module] = 1
      return memo[id, module]
    }
    function widgets(id) { return reaches(id, "Qt6::Widgets") }
    function ours(id) { return index(label[id], "::") == 0 }
    function may_widget(t) {
      return t == "agent_window" || t == "Agent" || t ~ /_ui$/ || t ~ /_test$/ || t == "agent_window_test_main" ||
        t == "doc_screenshots" || t == "window_bench"
    }
    function direct(id,    n, d, i, s) {
      n = split(out[id], d, " "); s = ""
      for (i = 1; i <= n; i++)
        if (links(d[i]) && (ours(d[i]) || label[d[i]] ~ /^Qt6?::/)) s = s (s == "" ? "" : ", ") label[d[i]]
      return s == "" ? "-" : s
    }
    function why(id, module,    n, d, i) {
      if (label[id] == module) return ""
      n = split(out[id], d, " ")
      for (i = 1; i <= n; i++) if (links(d[i]) && reaches(d[i], module)) return " -> " label[d[i]] why(d[i], module)
    }
    END {
      if (count == 0) { print "check-layers: no targets in the CMake graph" > "/dev/stderr"; exit 2 }
      for (i = 1; i <= count; i++) {
        id = ids[i]
        if (ours(id) && !may_widget(label[id]) && widgets(id)) {
          printf "%s links Qt Widgets: %s%s\n", label[id], label[id], why(id, "Qt6::Widgets")
          bad = 1
        } else if (ours(id) && !may_widget(label[id]) && reaches(id, "Qt6::Gui")) {
          printf "%s links Qt Gui: %s%s\n", label[id], label[id], why(id, "Qt6::Gui")
          bad = 1
        }
      }
      if (table) {
        print ""
        print "| target | links directly | Qt Widgets | Qt Gui |"
        print "|---|---|---|---|"
        for (i = 1; i <= count; i++) {
          id = ids[i]
          if (ours(id) && label[id] !~ /_test$/)
            printf "| %s | %s | %s | %s |\n", label[id], direct(id), widgets(id) ? "yes" : "no",
              reaches(id, "Qt6::Gui") ? "yes" : "no"
        }
        print ""
        print "Test programs (*_test) are left out of the table."
      }
      exit bad
    }
  ' "$tmp/graph/deps.dot" || { rc=$?; ((rc == 2)) && exit 2; status=1; }
fi

if ((status)); then
  echo "check-layers: FAILED (folders may include only folders below them; Qt Widgets and Gui only in app/ and */ui/)" >&2
fi
exit "$status"
