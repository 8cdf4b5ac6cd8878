// Writes the manual page from the program's own --help, so the two cannot drift apart: the
// template holds the prose, the help text gives the synopsis, the summary and the options.
//
//   mangen PROGRAM TEMPLATE OUTPUT
//
// The template's @VERSION@ becomes the first line of --version. The help text is read as: "Usage:
// SYNOPSIS", summary lines up to the first empty line, then option lines ("  --name...
// description", wider-indented lines continuing the description) and, between them, plain lines
// that become paragraphs.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "mangen: %s\n", what.c_str());
  std::exit(1);
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Text for roff: a backslash is \e, a dash the plain minus \- so options copy as typed, and a line
// that would start with a control character is guarded.
std::string Roff(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ReadOutput(const std::string& program, const std::string& option) {
  const std::string command = "'" + program + "' " + option;
  FILE* p = popen(command.c_str(), "r");
  if (!p) Fail("cannot run " + program);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  if (pclose(p) != 0) Fail(program + " " + option + " failed");
  return text;
}

struct Help {
  std::string synopsis;
  std::string summary;
  std::string options;  // roff
};

Help Convert(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string usage = "Usage: ";
  if (lines.empty() || lines[0].rfind(usage, 0) != 0) Fail("help does not start with Usage:");

  Help h;
  h.synopsis = lines[0].substr(usage.size());
  size_t i = 1;
  for (; i < lines.size() && !Trim(lines[i]).empty(); ++i)
    h.summary += (h.summary.empty() ? "" : " ") + Trim(lines[i]);

  bool in_option = false;
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string t = Trim(line);
    if (t.empty()) {
      in_option = false;
      continue;
    }
    if (line[0] == ' ' && t[0] == '-') {
      const size_t term_start = line.find('-');
      const size_t gap = line.find("  ", term_start);
      const std::string term = Trim(line.substr(term_start, gap - term_start));
      const std::string desc = gap == std::string::npos ? "" : Trim(line.substr(gap));
      h.options += ".TP\n\\fB" + Roff(term) + "\\fR\n";
      if (!desc.empty()) h.options += Roff(desc) + "\n";
      in_option = true;
    } else if (line[0] == ' ' && in_option) {
      h.options += Roff(t) + "\n";
    } else {
      h.options += ".PP\n" + Roff(t) + "\n";
      in_option = false;
    }
  }
  return h;
}

void Replace(std::string& s, const std::string& key, const std::string& value) {
  const size_t at = s.find(key);
  if (at == std::string::npos) Fail("the template has no " + key);
  s.replace(at, key.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: mangen PROGRAM TEMPLATE OUTPUT");
  std::ifstream tin(argv[2]);
  if (!tin) Fail(std::string("cannot read ") + argv[2]);
  std::stringstream t;
  t << tin.rdbuf();
  std::string page = t.str();

  const Help h = Convert(ReadOutput(argv[1], "--help"));
  const std::string version = ReadOutput(argv[1], "--version");
  Replace(page, "@VERSION@", Roff(Trim(version.substr(0, version.find('\n')))));
  // The synopsis: the program's name in bold, its arguments in italics.
  const size_t space = h.synopsis.find(' ');
  std::string synopsis = ".B " + Roff(h.synopsis.substr(0, space)) + "\n";
  if (space != std::string::npos) synopsis += Roff(Trim(h.synopsis.substr(space))) + "\n";
  Replace(page, "@SYNOPSIS@\n", synopsis);
  Replace(page, "@SUMMARY@\n", Roff(h.summary) + "\n");
  Replace(page, "@OPTIONS@\n", h.options);

  std::ofstream out(argv[3]);
  out << page;
  if (!out) Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
