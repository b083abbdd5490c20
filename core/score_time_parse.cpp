// SPDX-License-Identifier: MIT
#include "core/score_time_parse.h"

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1 to 12).
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day ends a year and January and February belong to
  // the year before.
  y -= m <= 2 ? 1 : 0;
  // Eras of 400 years repeat the calendar (146097 days); subtracting 399 first makes the division
  // round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0, so the count starts at
  // 1970-01-01.
  return era * 146097 + doe - 719468;
}

}  // namespace

bool parse_score_time(const char* text, size_t length, int64_t* seconds) {
  if (length != 20 && length != 25) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, 4, &year) || text[4] != '-' || !read_digits(text + 5, 2, &month) ||
      text[7] != '-' || !read_digits(text + 8, 2, &day) || text[10] != 'T' ||
      !read_digits(text + 11, 2, &hour) || text[13] != ':' || !read_digits(text + 14, 2, &minute) ||
      text[16] != ':' || !read_digits(text + 17, 2, &second)) {
    return false;
  }
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February's 29 is checked against the year below; second 60 allows a leap second.
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  int offset = 0;
  if (length == 20) {
    if (text[19] != 'Z') return false;
  } else {
    int off_hour = 0, off_minute = 0;
    if ((text[19] != '+' && text[19] != '-') || !read_digits(text + 20, 2, &off_hour) ||
        text[22] != ':' || !read_digits(text + 23, 2, &off_minute) || off_hour > 23 ||
        off_minute > 59) {
      return false;
    }
    // Subtracted below to reach UTC: "+01:00" gives 3600, so 18:19:40+01:00 is 17:19:40 UTC.
    offset = (off_hour * 60 + off_minute) * 60 * (text[19] == '-' ? -1 : 1);
  }
  *seconds = days_from_civil(year, month, day) * 86400 +
             static_cast<int64_t>(hour * 3600 + minute * 60 + second - offset);
  return true;
}
