#pragma once

// A small text buffer with inline storage. Nothing here allocates, so parameter display
// functions can fill one on any thread, the audio thread included; text beyond the
// capacity is cut.
class WDL_String {
  public:
    static constexpr int kCapacity = 255; // characters, not counting the terminator

    WDL_String() = default;
    explicit WDL_String(const char* text) { Set(text); }

    // Replaces the text; maxLen > 0 keeps at most that many characters.
    void Set(const char* text, int maxLen = 0);
    void Append(const char* text);
    // printf into the buffer, keeping at most maxLen characters.
    [[gnu::format(printf, 3, 4)]] void SetFormatted(int maxLen, const char* format, ...);

    const char* Get() const { return mText; }
    int GetLength() const { return mLength; }

  private:
    char mText[kCapacity + 1] = {};
    int mLength = 0;
};
