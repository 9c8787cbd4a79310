// Switches the C locale to a German one (decimal comma, letters beyond
// ASCII) for the lifetime of the object, under whichever name the platform
// knows it, and restores the previous locale afterwards.
#ifndef XEMETADATA_TESTS_SUPPORT_GERMAN_LOCALE_H_
#define XEMETADATA_TESTS_SUPPORT_GERMAN_LOCALE_H_

#include <clocale>
#include <string>

namespace xetest {

class GermanLocale {
 public:
  GermanLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    saved_ = previous != nullptr ? previous : "C";
    // POSIX systems, then the Windows runtime's name.
    for (const char* name : {"de_DE.UTF-8", "German_Germany.1252"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        active_ = true;
        break;
      }
    }
  }
  ~GermanLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  // False when no German locale is installed: nothing was switched.
  bool Active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace xetest

#endif  // XEMETADATA_TESTS_SUPPORT_GERMAN_LOCALE_H_
