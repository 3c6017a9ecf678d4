<?php
// SPDX-License-Identifier: Apache-2.0
namespace KWRSADll\Peer;

// An RSA private key, read once from its PEM text (the first private key block; a certificate
// or a public key before it is passed over), as KWRSADll reads it; $name stands for the key in
// messages. encode: openssl_private_encrypt with OPENSSL_PKCS1_PADDING, which makes the PKCS #1
// v1.5 block type 1 over the text itself (no digest, no DigestInfo); raw: OPENSSL_NO_PADDING
// over the text and zero bytes as one k-byte block. OpenSSL blinds the private-key operation.
// The result is checked with openssl_public_decrypt before it is handed out.
final class PrivateKey
{
    private \OpenSSLAsymmetricKey $key;
    private \OpenSSLAsymmetricKey $public;
    private string $modulus;
    public readonly int $size;  // k, the bytes of a block

    public function __construct(string $pem, string $name = 'the key text')
    {
        [$this->key, $this->public, $this->size, $this->modulus] =
            Rules::read_key($pem, $name, true);
    }

    // The Base64 text of $text: PKCS #1 v1.5 block type 1, or raw with $padding false.
    public function encode(string $text, bool $padding = true): string
    {
        $k = $this->size;
        if (($zero = strpos($text, "\0")) !== false)
            throw new PeerException('the text holds a zero byte (byte ' . ($zero + 1) . ' of '
                                    . strlen($text) . "); the library takes the bytes after a "
                                    . "text's first zero byte as zero, so it would encode "
                                    . 'something else');
        // The library's longest padded text: k - 12 bytes, at least nine FF bytes in its block.
        $most = $padding ? $k - 12 : $k;
        if (strlen($text) > $most)
            throw new PeerException('the text is ' . strlen($text) . ' bytes, and this key takes '
                                    . "at most $most"
                                    . ($padding ? ' with padding' : ' (its size) without padding'));
        $block = $padding ? $text : str_pad($text, $k, "\0");
        if (!$padding && strcmp($block, $this->modulus) >= 0)
            throw new PeerException("the raw block (the text, then zero bytes to $k bytes) is not "
                                    . "below the key's modulus");
        $mode = $padding ? OPENSSL_PKCS1_PADDING : OPENSSL_NO_PADDING;
        Rules::openssl_errors();
        if (!openssl_private_encrypt($block, $out, $this->key, $mode))
            throw new PeerException('the private-key operation failed: ' . Rules::openssl_errors());
        // Its result checked before it is handed out, as KWRSADll checks its own.
        if (!openssl_public_decrypt($out, $back, $this->public, $mode) || $back !== $block) {
            Rules::openssl_errors();
            throw new PeerException("the private-key operation's result does not come back under "
                                    . "the public key: the private key's parts do not belong "
                                    . 'together, as in a damaged key file');
        }
        return base64_encode($out);
    }
}
