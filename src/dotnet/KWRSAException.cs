// SPDX-License-Identifier: Apache-2.0
using System.Security.Cryptography;

namespace KWRSADll
{
    /// <summary>
    /// A call of the native library that failed: it returned -1 (Test: other than 0). The library
    /// tells no cause; the message names the export, its result and the causes that the result
    /// can have for the arguments given.
    /// </summary>
    public sealed class KWRSAException : CryptographicException
    {
        internal KWRSAException(string export, int result, string causes)
            : base(export + " returned " + result + ": " + causes)
        {
            Export = export;
            Result = result;
        }

        /// <summary>The export that failed, for example "KWRSAEncode".</summary>
        public string Export { get; }

        /// <summary>What it returned: -1 for a transform.</summary>
        public int Result { get; }
    }
}
