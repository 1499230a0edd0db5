// What a derived quantity lacks, as each front end says it: the same
// analyses missing, in the window's and the tool's words.
#include "missing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using analysis::Have;
using analysis::MissingFor;
using analysis::Reader;
using analysis::Wanted;

// Starts from a default Have and lets a captureless lambda set the flags a case needs. Such a
// lambda converts to this function pointer.
Have With(void (*set)(Have&)) {
  Have h;
  set(h);
  return h;
}

TEST(MissingFor, NamesWhatIsMissingInEachFrontEndsWords) {
  struct Case {
    const char* what;
    Wanted q;
    Have have;
    Reader reader;
    const char* says;  // "" when nothing is missing
  };
  // The tool notes use upper-case names with command-line options such as --lin. The window texts
  // use α and lower-case subscripts instead. WindowNotice and WindowNote word the same gap
  // differently, for example "they need an exponential fit" against "no Q and C_sample without".
  const Case cases[] = {
      {"line without heater", Wanted::C_P, With([](Have& h) { h.lineWithoutHeater = true; }),
       Reader::ToolNote, "C_p is not shown: the output voltage is off"},
      {"heated line", Wanted::C_P, Have{}, Reader::WindowNotice, ""},
      {"alpha, tool", Wanted::ALPHA, With([](Have& h) { h.expFit = true; }), Reader::ToolNote,
       "no ALPHA without the heat capacity C_P of a linear fit (--lin)"},
      {"alpha, window", Wanted::ALPHA, With([](Have& h) { h.expFit = true; }), Reader::WindowNote,
       "no \u03b1 without the heat capacity C_p of a linear fit"},
      {"alpha with C_P", Wanted::ALPHA, With([](Have& h) { h.expFit = h.cp = true; }),
       Reader::WindowNotice, ""},
      {"no exponential fit, no alpha asked for", Wanted::ALPHA, Have{}, Reader::ToolNote, ""},
      {"Q without both fits", Wanted::Q, With([](Have& h) { h.integral = true; }), Reader::ToolNote,
       "no Q and C_SAMPLE without a linear fit (--lin) and an exponential fit (--exp)"},
      {"Q without the exponential fit", Wanted::Q, With([](Have& h) { h.integral = h.cp = true; }),
       Reader::WindowNote, "no Q and C_sample without an exponential fit"},
      {"Q, notice", Wanted::Q, With([](Have& h) { h.integral = h.cp = true; }),
       Reader::WindowNotice, "they need an exponential fit (for \u03b1) of this measurement"},
      {"Q, integral before the fits", Wanted::Q,
       With([](Have& h) { h.integral = h.cp = h.alpha = true; }), Reader::WindowNotice,
       "the integral was made before C_p and \u03b1"},
      {"Q, fits there but no finite Q", Wanted::Q,
       With([](Have& h) { h.integral = h.cp = h.alpha = true; }), Reader::WindowNote,
       "no Q and C_sample without finite C_p and \u03b1"},
      {"Q from the heating route", Wanted::Q,
       With([](Have& h) { h.integral = h.heatSample = true; }), Reader::WindowNote, ""},
      {"specific heat, tool", Wanted::C_SPECIFIC, With([](Have& h) { h.mass = true; }),
       Reader::ToolNote, "no specific heat without C_SAMPLE_HEAT (--heating and --int"},
      {"specific heat, window", Wanted::C_SPECIFIC, With([](Have& h) { h.mass = true; }),
       Reader::WindowNote, "no specific heat without C_sample,heat (heating fit and integral"},
      {"specific heat given", Wanted::C_SPECIFIC, With([](Have& h) { h.mass = h.specific = true; }),
       Reader::ToolNote, ""},
      {"no mass", Wanted::C_SPECIFIC, Have{}, Reader::WindowNote, ""},
  };
  for (const Case& c : cases) {
    const std::string text = MissingFor(c.q, c.have, c.reader);
    // An empty says means no text may be returned at all. Otherwise says only has to appear
    // somewhere in the text, so it can be a fragment that stops mid-phrase.
    if (*c.says == 0)
      EXPECT_EQ(text, "") << c.what;
    else
      EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
  }
}

}  // namespace
