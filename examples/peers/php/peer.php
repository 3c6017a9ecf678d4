<?php
// SPDX-License-Identifier: Apache-2.0
// PHP's openssl extension as KWRSADll's other side (run: see ./run).
//   encode: openssl_private_encrypt with OPENSSL_PKCS1_PADDING, which makes the PKCS #1 v1.5
//           block type 1 over the text itself (no digest, no DigestInfo); raw:
//           OPENSSL_NO_PADDING over the text and zero bytes as one k-byte block. OpenSSL blinds
//           the private-key operation. The result is checked with openssl_public_decrypt before
//           it is printed.
//   decode: openssl_public_decrypt with the same padding.
// openssl_pkey_get_private and openssl_pkey_get_public read both forms of each side. Both sides
// refuse the keys that KWRSADll refuses, the Base64 text that KWRSADll would read otherwise
// than as one line, and tell every failure in a message. OpenSSL's errors queue up: the
// queue is emptied before each operation, and a failure tells the reasons of its own alone.

const PRIVATE_LABELS = ['RSA PRIVATE KEY', 'PRIVATE KEY'];
const PUBLIC_LABELS = ['PUBLIC KEY', 'RSA PUBLIC KEY'];
// The most read of the key file and of standard input, as kwrsa reads: no key or text comes near
// it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
const LIMIT = 1024 * 1024;
const TOO_LARGE = 'it holds more than 1 MiB, which no key or text comes near (this side reads no '
                  . 'further)';
const USAGE = 'usage: run encode|decode --key KEY.pem [--no-padding]';

function fail(string $message): never {
    fwrite(STDERR, "php peer: $message\n");
    exit(1);
}

// Empties OpenSSL's error queue, and returns the reasons it held, oldest first: emptied before
// an operation, what the queue holds after it are the reasons of its failure, from the first
// (its cause) to the newest (the call that gave up), and no older one.
function openssl_errors(): string {
    $reasons = [];
    while (($error = openssl_error_string()) !== false)
        $reasons[] = preg_replace('/^error:[0-9A-F]+:[^:]*:[^:]*:/', '', $error);  // its reason
    return $reasons ? implode('; ', $reasons) : 'OpenSSL gave no reason';
}

// The cause of the last failed call, from PHP's warning, in the words the other counterparts use.
function system_cause(): string {
    $message = error_get_last()['message'] ?? 'the system gave no reason';
    $words = ['No such file' => 'no such file', 'Is a directory' => 'it is a folder',
              'Permission denied' => 'permission denied',
              'Bad file descriptor' => 'it is not open'];
    foreach ($words as $said => $cause) if (str_contains($message, $said)) return $cause;
    return preg_replace('/^.*errno=\d+ /', '', $message);
}

const CERTIFICATE_LABELS = ['CERTIFICATE', 'X509 CERTIFICATE', 'TRUSTED CERTIFICATE'];

// The first PEM block of text of the kind this side needs, as KWRSADll takes it: the other
// blocks (a certificate, the other side's key) are passed over, and named only when none fits.
function key_block(string $path, string $text, bool $private): string {
    $wanted = $private ? [...PRIVATE_LABELS, 'ENCRYPTED PRIVATE KEY'] : PUBLIC_LABELS;
    $other = null;
    $certificate = false;
    $any_block = false;
    for ($at = 0; preg_match('/-----BEGIN ([^\r\n-]*)-----/', $text, $begin, PREG_OFFSET_CAPTURE, $at);) {
        $any_block = true;
        [$line, $start] = $begin[0];
        $label = $begin[1][0];
        $end_line = "-----END $label-----";
        $end = strpos($text, $end_line, $start + strlen($line));
        if ($end === false) fail("the PEM block of $path is damaged: no END line closes it");
        $at = $end + strlen($end_line);
        if (in_array($label, $wanted, true)) {
            // A header (a line with a colon before the body, such as Proc-Type) is refused, as
            // KWRSADll refuses it: legacy encryption, or headers of another kind.
            $header = substr($text, $start + strlen($line), $end - $start - strlen($line));
            if ($label === 'ENCRYPTED PRIVATE KEY' || str_contains($header, 'ENCRYPTED'))
                fail("the key in $path is encrypted; KWRSADll and this side take unencrypted keys "
                     . "only (openssl pkey -in $path -out PLAIN.pem takes the password off)");
            if (str_contains($header, ':'))
                fail("the key block of $path has PEM headers (such as Proc-Type or Comment), "
                     . 'which KWRSADll refuses');
            return substr($text, $start, $at - $start);
        }
        $certificate = $certificate || in_array($label, CERTIFICATE_LABELS, true);
        if ($other === null && preg_match('/^(?:(.*) )?(PRIVATE|PUBLIC) KEY$/', $label, $kind))
            $other = $kind;
    }
    if (!$any_block) fail("no PEM block was found in $path");
    if ($other !== null && ($other[2] === 'PRIVATE') === $private && $other[1] !== ''
        && $other[1] !== 'RSA')
        fail("the key in $path is not an RSA key: its type is {$other[1]}");
    if ($other !== null && $other[2] === 'PUBLIC')
        fail("$path holds a public key, where encoding needs the private key");
    if ($other !== null) fail("$path holds a private key, where decoding needs the public key");
    if ($certificate && !$private)
        fail("$path holds a certificate, not a public key block: openssl x509 -in $path -pubkey "
             . '-noout -out PUBLIC.pem takes its public key out');
    if ($certificate)
        fail("$path holds a certificate, which carries a public key only, where encoding needs "
             . 'the private key');
    fail("$path holds PEM blocks, but no key (a key block is labelled "
         . ($private ? 'RSA PRIVATE KEY or PRIVATE KEY)' : 'PUBLIC KEY or RSA PUBLIC KEY)'));
}

// A big-endian number's bits.
function bits(string $number): int {
    $number = ltrim($number, "\0");
    return $number === '' ? 0 : 8 * strlen($number) - 8 + strlen(decbin(ord($number[0])));
}

// A big-endian number in decimal, by long division (the gmp and bcmath extensions may be
// missing).
function decimal(string $number): string {
    $digits = '';
    $bytes = array_values(unpack('C*', ltrim($number, "\0")) ?: []);
    while ($bytes) {
        $rest = 0;
        foreach ($bytes as $i => $byte) {
            $value = ($rest << 8) | $byte;
            $bytes[$i] = intdiv($value, 10);
            $rest = $value % 10;
        }
        $digits = $rest . $digits;
        while ($bytes && $bytes[0] === 0) array_shift($bytes);
    }
    return $digits === '' ? '0' : $digits;
}

// Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
function refusal(string $n, string $e): ?string {
    $bits = bits($n);
    $e_bits = bits($e);
    if ($bits > 16384) return "its modulus has $bits bits, over the 16384 that KWRSADll takes";
    $n = ltrim($n, "\0");
    $e = ltrim($e, "\0");
    if (strlen($e) > strlen($n) || (strlen($e) === strlen($n) && strcmp($e, $n) >= 0))
        return "its public exponent is not below its modulus (the exponent has $e_bits bits, "
               . "the modulus $bits)";
    if ($bits > 3072 && $e_bits > 64)
        return "its public exponent has $e_bits bits, over the 64 that KWRSADll takes with a "
               . "modulus of over 3072 bits (this one has $bits)";
    // The exponent's last byte tells it odd or even; below 2^16 + 1 it has at most three bytes.
    if (strlen($e) < 3 || (strlen($e) === 3 && strcmp($e, "\x01\x00\x01") < 0)
        || (ord($e[strlen($e) - 1]) & 1) === 0)
        return 'its public exponent is ' . decimal($e) . ', and only an odd exponent above 2^16 '
               . 'is taken: with a smaller or an even one a text can be made without the private '
               . 'key';
    return null;
}

// The key of $path, read as KWRSADll reads it: [the key, its public key, k, the modulus in k
// bytes].
function read_key(string $path, bool $private): array {
    error_clear_last();
    $pem = is_dir($path) ? false : @file_get_contents($path, false, null, 0, LIMIT + 1);
    if ($pem === false)
        fail("cannot read the key file $path: " . (is_dir($path) ? 'it is a folder' : system_cause()));
    if (strlen($pem) > LIMIT) fail("cannot read the key file $path: " . TOO_LARGE);
    $block = key_block($path, $pem, $private);
    openssl_errors();
    $key = $private ? openssl_pkey_get_private($block) : openssl_pkey_get_public($block);
    if ($key === false)
        fail("the PEM block of $path could not be read as a key: " . openssl_errors());
    $details = openssl_pkey_get_details($key);
    if ($details === false || $details['type'] !== OPENSSL_KEYTYPE_RSA)
        fail("the key in $path is not an RSA key");
    $refused = refusal($details['rsa']['n'], $details['rsa']['e']);
    if ($refused !== null)
        fail("the key in $path is refused on both sides, as KWRSADll refuses it: $refused");
    $k = intdiv(bits($details['rsa']['n']) + 7, 8);
    $public = $private ? openssl_pkey_get_public($details['key']) : $key;
    return [$key, $public, $k, str_pad(ltrim($details['rsa']['n'], "\0"), $k, "\0", STR_PAD_LEFT)];
}

function read_stdin(): string {
    error_clear_last();
    $input = @stream_get_contents(STDIN, LIMIT + 1);
    if ($input === false || error_get_last() !== null)
        fail('cannot read standard input: ' . system_cause());
    if (strlen($input) > LIMIT) fail('cannot read standard input: ' . TOO_LARGE);
    return $input;
}

function write_stdout(string $bytes): void {
    error_clear_last();
    for ($at = 0; $at < strlen($bytes); $at += $written) {
        $written = @fwrite(STDOUT, substr($bytes, $at));
        if ($written === false || $written === 0)
            fail('cannot write standard output: ' . system_cause());
    }
    if (!@fflush(STDOUT)) fail('cannot write standard output: ' . system_cause());
}

// The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
// without it, as KWRSADll reads it; anything that it would read otherwise is refused.
function base64_line(string $input): string {
    $text = preg_replace('/\r?\n\z/', '', $input, 1);
    $spaced = preg_match('/[ \t\n\x0B\f\r]/', $text, $space, PREG_OFFSET_CAPTURE);
    if ($spaced && $space[0][1] === 0)
        fail('the input has white space before its Base64 text, where KWRSADll reads no further; '
             . 'remove it');
    if ($spaced)
        fail("the input is not one line of Base64: it has a line break or a space after its first "
             . "{$space[0][1]} characters, where KWRSADll reads no further; join its lines into "
             . 'one line');
    if (!preg_match('~^([A-Za-z0-9+/]*)(={0,2})$~D', $text, $line)) fail('the input is not Base64');
    [, $run, $padding] = $line;
    if (strlen($run) % 4 === 1)
        fail('the input is not Base64: its final group is one character (its character '
             . strlen($run) . '), which holds no whole byte; the library drops such a character, '
             . 'so it would read the text otherwise');
    if ($padding !== '' && (strlen($run) + strlen($padding)) % 4 !== 0)
        fail('the input is not Base64: its "=" padding does not fill its final group to four '
             . 'characters');
    return base64_decode($run, true);
}

// The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes them.
function usage(string $problem): never { fail("$problem (" . USAGE . ')'); }
$args = array_slice($argv, 1);
$command = $args[0] ?? null;
if (!in_array($command, ['encode', 'decode'], true))
    usage($command === null ? 'no command given' : "unknown command $command");
$path = null;
$raw = false;
for ($i = 1; $i < count($args); ++$i) {
    $arg = $args[$i];
    if ($arg === '--key' || str_starts_with($arg, '--key=')) {
        if ($path !== null) usage('--key is given more than once');
        $path = $arg === '--key' ? ($args[++$i] ?? '') : substr($arg, strlen('--key='));
        if ($path === '') usage('--key needs a file');
    } elseif ($arg === '--no-padding') {
        $raw = true;
    } elseif (str_starts_with($arg, '-')) {
        usage("unknown option $arg");
    } else {
        usage("unexpected argument $arg: the input comes on standard input");
    }
}
if ($path === null) usage('--key is required');
$padding = $raw ? OPENSSL_NO_PADDING : OPENSSL_PKCS1_PADDING;

if ($command === 'encode') {
    [$key, $public, $k, $modulus] = read_key($path, true);
    $text = read_stdin();
    if (($zero = strpos($text, "\0")) !== false)
        fail('the text holds a zero byte (byte ' . ($zero + 1) . ' of ' . strlen($text) . '); the '
             . "library takes the bytes after a text's first zero byte as zero, so it would "
             . 'encode something else');
    // The library's longest padded text: k - 12 bytes, at least nine FF bytes in its block.
    $most = $raw ? $k : $k - 12;
    if (strlen($text) > $most)
        fail('the text is ' . strlen($text) . " bytes, and this key takes at most $most"
             . ($raw ? ' (its size) without padding' : ' with padding'));
    $block = $raw ? str_pad($text, $k, "\0") : $text;
    if ($raw && strcmp($block, $modulus) >= 0)
        fail("the raw block (the text, then zero bytes to $k bytes) is not below the key's "
             . 'modulus');
    openssl_errors();
    if (!openssl_private_encrypt($block, $out, $key, $padding))
        fail('the private-key operation failed: ' . openssl_errors());
    // Its result checked before it is handed out, as KWRSADll checks its own.
    if (!openssl_public_decrypt($out, $back, $public, $padding) || $back !== $block)
        fail("the private-key operation's result does not come back under the public key: the "
             . "private key's parts do not belong together, as in a damaged key file");
    openssl_errors();
    write_stdout(base64_encode($out) . "\n");
} else {
    [$key, , $k, $modulus] = read_key($path, false);
    $block = base64_line(read_stdin());
    if (strlen($block) < 1 || strlen($block) > $k)
        fail('the input decodes to ' . strlen($block) . " bytes; this key's blocks are $k");
    // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
    $block = str_pad($block, $k, "\0", STR_PAD_LEFT);
    if (strcmp($block, $modulus) >= 0)
        fail('the input is not the Base64 text of one block for this key: read as a number, its '
             . "block is not below the key's modulus");
    openssl_errors();
    if (!openssl_public_decrypt($block, $out, $key, $padding))
        fail(($raw ? 'the public-key operation failed: '
                   : 'the text is not a PKCS #1 v1.5 block type 1 under this key: ')
             . openssl_errors());
    // Raw: without the zero bytes that the encoder put after the text.
    write_stdout($raw ? rtrim($out, "\0") : $out);
}
