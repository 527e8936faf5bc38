#pragma once
// The coding of the password stored in older preferences files: Base64 (lines of 76),
// a position-keyed byte scrambler, then two hexadecimal digits per byte. It takes no
// key, so it only hides the text; the password itself now lives in the secret store
// and this chain is kept to read files that still carry it.

#include <QByteArray>
#include <QString>

class WSIC8bitCodec
{
public:
    // The scrambler's only parameter. Files read back only with the addend that wrote
    // them: never change it.
    static constexpr int kAddend = 171;

    virtual ~WSIC8bitCodec() = default;
    // Byte i (from 1) is combined by exclusive or with (i + kAddend) mod 256.
    virtual QByteArray Encode(const QByteArray &text) const;
    // The same computation: Decode(Encode(x)) == x for every x.
    virtual QByteArray Decode(const QByteArray &text) const;
};

// Two upper-case hexadecimal digits per byte, zero bytes included.
QByteArray StrToHex(const QByteArray &bytes);
// One byte per pair of hexadecimal digits (either case). A single last digit gives a
// byte of its own; a pair is read up to its first non-digit (so "G1" gives 0).
QByteArray HexToStr(const QByteArray &hex);

// The stored form of a password ("" for ""), and its reading (a damaged text decodes
// to whatever its bytes give, possibly "").
QString EncodeStoredPassword(const QString &password);
QString DecodeStoredPassword(const QString &stored);
