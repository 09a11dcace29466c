#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The paragraphs of a Pango markup text, each as markup that parses alone: Pango lays out every
// paragraph on its own and stacks them, so a text's size follows from its paragraphs' sizes.
// Plain string work on the markup as written; comments, processing instructions and tags that
// do not balance are not followed (the functions say false, and the text counts as unknown).

// One paragraph of a markup text as markup of its own, and the tags open at its end.
struct MarkupLine {
  std::string markup;
  std::string ending;
};

// Splits markup at its line breaks into paragraphs: each begins with the tags open where it
// starts and ends with closing tags for those open where it ends.
bool split_lines(const std::string& markup, std::vector<MarkupLine>& out);

// The markup of the paragraph of m that spans [begin, end) (no line break inside), made to
// parse alone as split_lines makes it, into out: the tags open at begin (the first
// *tags_length bytes of out, when asked for), m[begin, end), and closing tags for those open at
// end.
bool paragraph_markup(const std::string& m, std::size_t begin, std::size_t end, std::string& out,
                      std::size_t* tags_length = nullptr);

// Where the one paragraph that differs between two texts stands: from begin to old_end in the
// old text, to new_end in the new one.
struct ParagraphSpan {
  std::size_t begin = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
};

// When old and new differ only in the text of one paragraph, outside any tag, gives that
// paragraph of each as split_lines would (the tags open at its end are the same in both), and
// where it stands.
bool one_paragraph_differs(const std::string& old_markup, const std::string& new_markup,
                           std::string& old_line, std::string& new_line, ParagraphSpan& span);
