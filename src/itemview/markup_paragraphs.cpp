#include "itemview/markup_paragraphs.h"

#include <algorithm>
#include <utility>

namespace {

// What the tag at m[at] ('<') is, as the markup's one tag scanner reads it.
enum class TagKind { start, end, empty };
struct Tag {
  TagKind kind = TagKind::empty;
  std::size_t end = 0;  // one past its '>'
};

// Reads the tag at m[at], up to its '>' outside quotes. False for a tag that never ends, is too
// short, or is a comment or processing instruction.
bool scan_tag(const std::string& m, std::size_t at, Tag& tag) {
  std::size_t j = at + 1;
  char quote = 0;
  for (; j < m.size(); ++j) {
    if (quote) {
      if (m[j] == quote) quote = 0;
    } else if (m[j] == '\'' || m[j] == '"') {
      quote = m[j];
    } else if (m[j] == '>') {
      break;
    }
  }
  if (j >= m.size() || j + 1 - at < 3 || m[at + 1] == '!' || m[at + 1] == '?') return false;
  tag.end = j + 1;
  tag.kind = m[at + 1] == '/' ? TagKind::end : m[j - 1] == '/' ? TagKind::empty : TagKind::start;
  return true;
}

// The element name of the tag m[at, ...): "<span font='9'>" and "</span>" give "span".
std::string tag_name(const std::string& m, std::size_t at) {
  std::size_t begin = at + 1;
  if (begin < m.size() && m[begin] == '/') ++begin;
  std::size_t end = begin;
  while (end < m.size() && m[end] != ' ' && m[end] != '>' && m[end] != '/' && m[end] != '\t' &&
         m[end] != '\n')
    ++end;
  return m.substr(begin, end - begin);
}

// Appends the closing tag of the start tag at m[at] to out.
void append_closer(const std::string& m, std::size_t at, std::string& out) {
  out += "</";
  out += tag_name(m, at);
  out += '>';
}

}  // namespace

bool split_lines(const std::string& markup, std::vector<MarkupLine>& out) {
  out.clear();
  std::vector<std::pair<std::size_t, std::size_t>> open;  // start tags in force (at, length)
  const auto joined = [&] {
    std::string all;
    for (const auto& [at, length] : open) all.append(markup, at, length);
    return all;
  };
  const auto closers = [&] {
    std::string all;
    for (auto it = open.rbegin(); it != open.rend(); ++it) append_closer(markup, it->first, all);
    return all;
  };
  std::string line = joined();
  for (std::size_t i = 0; i < markup.size();) {
    const char c = markup[i];
    if (c == '\n') {
      out.push_back({line + closers(), joined()});
      line = joined();
      ++i;
      continue;
    }
    if (c != '<') {
      line += c;
      ++i;
      continue;
    }
    Tag tag;
    if (!scan_tag(markup, i, tag)) return false;
    if (tag.kind == TagKind::end) {
      if (open.empty() || tag_name(markup, open.back().first) != tag_name(markup, i)) return false;
      open.pop_back();
    } else if (tag.kind == TagKind::start) {
      open.emplace_back(i, tag.end - i);
    }
    line.append(markup, i, tag.end - i);
    i = tag.end;
  }
  if (!open.empty()) return false;
  out.push_back({line, std::string()});
  return true;
}

bool paragraph_markup(const std::string& m, std::size_t begin, std::size_t end, std::string& out,
                      std::size_t* tags_length) {
  // The start tags in force (offset, length), kept between calls for their room.
  static thread_local std::vector<std::pair<std::size_t, std::size_t>> open;
  open.clear();
  out.clear();
  for (std::size_t i = 0; i < end;) {
    if (i == begin) {
      for (const auto& [at, length] : open) out.append(m, at, length);
    }
    if (m[i] != '<') {
      ++i;
      continue;
    }
    Tag tag;
    if (!scan_tag(m, i, tag)) return false;
    if (tag.kind == TagKind::end) {
      if (open.empty()) return false;
      open.pop_back();
    } else if (tag.kind == TagKind::start) {
      open.emplace_back(i, tag.end - i);
    }
    i = tag.end;
  }
  if (begin == end) {
    // An empty paragraph at the end of its text: the loop never reached it.
    out.clear();
    for (const auto& [at, length] : open) out.append(m, at, length);
  }
  if (tags_length) *tags_length = out.size();
  out.append(m, begin, end - begin);
  for (auto it = open.rbegin(); it != open.rend(); ++it) append_closer(m, it->first, out);
  return true;
}

bool one_paragraph_differs(const std::string& old_markup, const std::string& new_markup,
                           std::string& old_line, std::string& new_line, ParagraphSpan& span) {
  const std::size_t shorter = std::min(old_markup.size(), new_markup.size());
  std::size_t prefix = 0;
  while (prefix < shorter && old_markup[prefix] == new_markup[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix &&
         old_markup[old_markup.size() - 1 - suffix] == new_markup[new_markup.size() - 1 - suffix])
    ++suffix;
  const auto plain = [](const std::string& m, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (m[i] == '\n' || m[i] == '<' || m[i] == '>') return false;
    return true;
  };
  if (!plain(old_markup, prefix, old_markup.size() - suffix) ||
      !plain(new_markup, prefix, new_markup.size() - suffix))
    return false;
  // Not inside a tag: the nearest tag bracket before the change closes a tag, the nearest after
  // it opens one.
  for (std::size_t i = prefix; i-- > 0;) {
    if (old_markup[i] == '<') return false;
    if (old_markup[i] == '>' || old_markup[i] == '\n') break;
  }
  for (std::size_t i = old_markup.size() - suffix; i < old_markup.size(); ++i) {
    if (old_markup[i] == '>') return false;
    if (old_markup[i] == '<' || old_markup[i] == '\n') break;
  }
  const std::size_t begin = old_markup.rfind('\n', prefix == 0 ? 0 : prefix - 1);
  const std::size_t start = (begin == std::string::npos || begin >= prefix) ? 0 : begin + 1;
  std::size_t old_end = old_markup.find('\n', old_markup.size() - suffix);
  if (old_end == std::string::npos) old_end = old_markup.size();
  const std::size_t new_end = new_markup.size() - (old_markup.size() - old_end);
  // Up to the change both texts are the same, and the change holds no tag: the new paragraph
  // opens and closes the same tags as the old one around its own text.
  std::size_t tags = 0;
  if (!paragraph_markup(old_markup, start, old_end, old_line, &tags)) return false;
  new_line.assign(old_line, 0, tags);
  new_line.append(new_markup, start, new_end - start);
  new_line.append(old_line, tags + (old_end - start), std::string::npos);
  span = {start, old_end, new_end};
  return true;
}
