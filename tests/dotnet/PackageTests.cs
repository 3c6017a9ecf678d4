// SPDX-License-Identifier: Apache-2.0
// The package's managed API and its raw P/Invoke declarations, against the Linux library that
// the package carries. run.sh gives the keys' folder (KWRSA_TEST_KEYS): private.pem and
// public.pem of tests/data/keys/rsa2048.pem, and the Base64 texts that the openssl command
// line makes of "hello from .NET" with them (padded.b64, raw.b64).
using System;
using System.IO;
using System.Linq;
using System.Text;
using KWRSADll;
using Xunit;

public class PackageTests
{
    static readonly string Keys = Environment.GetEnvironmentVariable("KWRSA_TEST_KEYS");
    static string Read(string name) => File.ReadAllText(Path.Combine(Keys, name));
    static readonly string PrivateKey = Read("private.pem");
    static readonly string PublicKey = Read("public.pem");
    const string Text = "hello from .NET";
    const int K = 256;  // bytes of the 2048-bit key

    [Theory]
    [InlineData(true, "padded.b64")]
    [InlineData(false, "raw.b64")]
    public void EncodesAsOpenSslDoesAndDecodesBack(bool padded, string openssl)
    {
        string base64 = padded ? KWRSA.Encode(PrivateKey, Text) : KWRSA.EncodeNoPadding(PrivateKey, Text);
        Assert.Equal(Read(openssl).Trim(), base64);
        byte[] back = padded ? KWRSA.Decode(PublicKey, base64) : KWRSA.DecodeNoPadding(PublicKey, base64);
        byte[] text = Encoding.UTF8.GetBytes(Text);
        // The raw block is the whole k bytes: the text, then zero bytes.
        byte[] want = padded ? text : text.Concat(new byte[K - text.Length]).ToArray();
        Assert.Equal(want, back);
    }

    [Fact]
    public void TheEmptyTextAndTrailingZeroBytesComeBackExactly()
    {
        Assert.Empty(KWRSA.Decode(PublicKey, KWRSA.Encode(PrivateKey, "")));
        Assert.Equal(new byte[K], KWRSA.DecodeNoPadding(PublicKey, KWRSA.EncodeNoPadding(PrivateKey, "")));
        byte[] zeros = { 0x61, 0x62, 0, 0 };
        Assert.Equal(zeros, KWRSA.Decode(PublicKey, KWRSA.Encode(PrivateKey, zeros)));
    }

    [Fact]
    public void ATextThatTheLibraryWouldCutIsRefused()
    {
        var e = Assert.Throws<ArgumentException>(() => KWRSA.Encode(PrivateKey, new byte[] { 0x61, 0, 0x62 }));
        Assert.StartsWith("the byte at 2 follows a zero byte at 1", e.Message);
    }

    public static TheoryData<string, Action> Failures => new TheoryData<string, Action>
    {
        { "KWRSAEncode", () => KWRSA.Encode(PublicKey, Text) },
        { "KWRSAEncode", () => KWRSA.Encode(PrivateKey, new string('a', K - 11)) },
        { "KWRSAEncode_NoPadding", () => KWRSA.EncodeNoPadding(PrivateKey, new string('a', K + 1)) },
        { "KWRSADecode", () => KWRSA.Decode(PublicKey, KWRSA.EncodeNoPadding(PrivateKey, Text)) },
        { "KWRSADecode", () => KWRSA.Decode(PrivateKey.Replace("A", "B"), Read("padded.b64")) },
        { "KWRSADecode_NoPadding", () => KWRSA.DecodeNoPadding(PublicKey, "") },
    };

    [Theory]
    [MemberData(nameof(Failures))]
    public void AFailedCallIsAnExceptionThatNamesIt(string export, Action call)
    {
        var e = Assert.Throws<KWRSAException>(call);
        Assert.Equal(export, e.Export);
        Assert.Equal(-1, e.Result);
        Assert.StartsWith(export + " returned -1: the key is not a usable RSA ", e.Message);
    }

    [Fact]
    public void TheMessageOfATextTooLongIsDocsHostsMds()
    {
        var e = Assert.Throws<KWRSAException>(() => KWRSA.Encode(PrivateKey, new string('a', 300)));
        Assert.Equal("KWRSAEncode returned -1: the key is not a usable RSA private key (PEM text, "
                     + "unencrypted, its public exponent odd and above 2^16), or the text of 300 "
                     + "bytes is too long for it (at most k - 12 "
                     + "bytes for a key of k bytes)", e.Message);
    }

    [Fact]
    public void TheRawDeclarationsCallTheExports()
    {
        Assert.Equal(0, NativeMethods.Test());
        byte[] text = Encoding.ASCII.GetBytes(Text);
        var encoded = new byte[345];
        Assert.Equal(0, NativeMethods.KWRSAEncode(PrivateKey, 0, text, text.Length, encoded, (uint)encoded.Length));
        string base64 = Encoding.ASCII.GetString(encoded, 0, Array.IndexOf(encoded, (byte)0));
        Assert.Equal(Read("padded.b64").Trim(), base64);
        var decoded = new byte[K + 2];
        Assert.Equal(0, NativeMethods.KWRSADecode(PublicKey, 0, base64, 0, decoded, decoded.Length));
        Assert.Equal(Text, Encoding.ASCII.GetString(decoded, 0, text.Length));
        Assert.Equal(0, NativeMethods.KWRSAEncode_NoPadding(PrivateKey, 0, text, text.Length, encoded, (uint)encoded.Length));
        Assert.Equal(0, NativeMethods.KWRSADecode_NoPadding(PublicKey, 0, Read("raw.b64").Trim(), 0, decoded, decoded.Length));
        Assert.Equal(Text, Encoding.ASCII.GetString(decoded, 0, text.Length));
        // One byte too small: -1, and the output as it was.
        var small = Enumerable.Repeat((byte)0xA5, K + 1).ToArray();
        Assert.Equal(-1, NativeMethods.KWRSADecode(PublicKey, 0, base64, 0, small, small.Length));
        Assert.All(small, b => Assert.Equal(0xA5, b));
    }

    [Fact]
    public void TheLibraryIsThePackagesOwn()
    {
        KWRSA.Test();
        string loaded = File.ReadLines("/proc/self/maps").Select(l => l.Split(' ').Last())
            .First(p => p.EndsWith("/libKWRSADll.so"));
        Assert.EndsWith("/runtimes/linux-x64/native/libKWRSADll.so", loaded);
    }
}
