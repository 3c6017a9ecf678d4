// SPDX-License-Identifier: Apache-2.0
// A C# host of KWRSADll through P/Invoke, with the declarations of the project's docs/hosts.md:
//     KWRSAHost.exe PRIVATE.pem PUBLIC.pem TEXT   (mono KWRSAHost.exe, dotnet KWRSAHost.dll)
// Encodes TEXT with the private key and decodes it with the public key, padded and unpadded,
// shows -1 and an untouched output for an output one byte too small, and calls Test. Prints
// what it did; exits 1 on any difference. On Linux, Mono finds KWRSADll.so through the dllmap
// of KWRSAHost.exe.config beside the program; .NET takes a file named KWRSADll.dll beside it
// (the library, or a link to it).
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

static class KWRSADll
{
    [DllImport("KWRSADll.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi)]
    public static extern int KWRSAEncode(string privateKey, int reserved, byte[] text, int textLength,
                                         byte[] output, uint outputSize);
    [DllImport("KWRSADll.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi)]
    public static extern int KWRSAEncode_NoPadding(string privateKey, int reserved, byte[] text,
                                                   int textLength, byte[] output, uint outputSize);
    [DllImport("KWRSADll.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi)]
    public static extern int KWRSADecode(string publicKey, int reserved1, string base64, int reserved2,
                                         byte[] output, int outputSize);
    [DllImport("KWRSADll.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi)]
    public static extern int KWRSADecode_NoPadding(string publicKey, int reserved1, string base64,
                                                   int reserved2, byte[] output, int outputSize);
    [DllImport("KWRSADll.dll", CallingConvention = CallingConvention.StdCall)]
    public static extern int Test();
}

static class KWRSAHost
{
    const byte Fill = 0xA5;
    static int failures;

    static void Check(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok: " : "FAILED: ") + what);
        if (!ok) failures++;
    }

    static byte[] Filled(int size, byte value)
    {
        var buffer = new byte[size];
        for (int i = 0; i < size; i++) buffer[i] = value;
        return buffer;
    }

    static bool AllAre(byte[] buffer, byte value)
    {
        foreach (byte b in buffer) if (b != value) return false;
        return true;
    }

    // The text before the first zero byte.
    static string AsText(byte[] buffer)
    {
        int n = Array.IndexOf(buffer, (byte)0);
        return Encoding.ASCII.GetString(buffer, 0, n < 0 ? buffer.Length : n);
    }

    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: KWRSAHost PRIVATE.pem PUBLIC.pem TEXT");
            return 2;
        }
        string privateKey = File.ReadAllText(args[0]);
        string publicKey = File.ReadAllText(args[1]);
        byte[] text = Encoding.ASCII.GetBytes(args[2]);

        Check(KWRSADll.Test() == 0, "Test returns 0");

        var encoded = new byte[4096];
        int rc = KWRSADll.KWRSAEncode(privateKey, 0, text, text.Length, encoded, (uint)encoded.Length);
        string base64 = AsText(encoded);
        Check(rc == 0, "KWRSAEncode: " + base64);
        // The key size k in bytes, from the Base64 text of one k-byte block.
        int k = base64.Length * 3 / 4 - (base64.EndsWith("==") ? 2 : base64.EndsWith("=") ? 1 : 0);

        var decoded = new byte[k + 2];  // zero-filled: the decoder writes the bytes only
        rc = KWRSADll.KWRSADecode(publicKey, 0, base64, 0, decoded, decoded.Length);
        Check(rc == 0 && AsText(decoded) == args[2], "KWRSADecode: " + AsText(decoded));

        var raw = new byte[4096];
        rc = KWRSADll.KWRSAEncode_NoPadding(privateKey, 0, text, text.Length, raw, (uint)raw.Length);
        Check(rc == 0, "KWRSAEncode_NoPadding: " + AsText(raw));
        var block = new byte[k + 2];
        rc = KWRSADll.KWRSADecode_NoPadding(publicKey, 0, AsText(raw), 0, block, block.Length);
        bool zeros = true;
        for (int i = text.Length; i < k; i++) zeros &= block[i] == 0;
        Check(rc == 0 && AsText(block) == args[2] && zeros,
              "KWRSADecode_NoPadding: the text, then " + (k - text.Length) + " zero bytes");

        var small = Filled(base64.Length, Fill);  // no room for the terminating zero
        rc = KWRSADll.KWRSAEncode(privateKey, 0, text, text.Length, small, (uint)small.Length);
        Check(rc == -1 && AllAre(small, Fill), "KWRSAEncode, output one byte too small: -1, untouched");
        var tight = Filled(k + 1, Fill);
        rc = KWRSADll.KWRSADecode(publicKey, 0, base64, 0, tight, tight.Length);
        Check(rc == -1 && AllAre(tight, Fill), "KWRSADecode, output one byte too small: -1, untouched");

        Console.WriteLine(failures == 0 ? "C# host: all calls as expected" : "C# host: " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
