// The sample files on drive C: the program works on, by their fixed paths,
// and the line it writes into c:\test.txt. Every command takes its paths from
// here.
#pragma once

namespace tavrin {

// The line written to c:\test.txt (66 characters; two spaces between the sentences).
inline constexpr const char16_t* kSampleLine =
    u"This is a test file for use in the Demo.  Thanks for using Tavrin!";

// Written at every start; the source of the encrypting and scrambling commands.
inline constexpr char16_t kSampleTextPath[] = u"c:\\test.txt";
// What the file commands write and read.
inline constexpr char16_t kTextEncryptedPath[] = u"c:\\test.enc";
inline constexpr char16_t kBinaryEncryptedPath[] = u"c:\\test.bin";
inline constexpr char16_t kBinaryDecryptedPath[] = u"c:\\test.bdc";
inline constexpr char16_t kTextExpandedPath[] = u"c:\\test.txp";
inline constexpr char16_t kTextExpandedDecryptedPath[] = u"c:\\test.tdc";
inline constexpr char16_t kBinaryExpandedPath[] = u"c:\\test.exp";
// The scramble commands' files: scrambled in place, and the two of XScramble.
inline constexpr char16_t kScrambleSamplePath[] = u"c:\\test.dat";
inline constexpr char16_t kScrambledPath[] = u"c:\\test.scr";
inline constexpr char16_t kUnscrambledPath[] = u"c:\\test.usr";

}  // namespace tavrin
