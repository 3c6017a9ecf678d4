// SPDX-License-Identifier: Apache-2.0

// The module's cost in process (see ../../bench): one key of each side read once, then COUNT
// padded encodes and COUNT decodes of a 5-byte text, after about a tenth as many to warm up.
// Prints "encode_us decode_us", the mean microseconds of one of each.
package main

import (
	"fmt"
	"os"
	"strconv"
	"time"

	"kwrsadll/peer"
)

func must[T any](value T, err error) T {
	if err != nil {
		fmt.Fprintln(os.Stderr, "bench:", err)
		os.Exit(1)
	}
	return value
}

func main() {
	encoder := must(peer.NewEncoder(must(os.ReadFile(os.Args[1])), os.Args[1]))
	decoder := must(peer.NewDecoder(must(os.ReadFile(os.Args[2])), os.Args[2]))
	count := must(strconv.Atoi(os.Args[3]))
	text := []byte("hello")
	made := must(encoder.Encode(text, peer.PKCS1))
	for i := 0; i < count/10+10; i++ { // warm-up
		must(decoder.Decode(must(encoder.Encode(text, peer.PKCS1)), peer.PKCS1))
	}
	start := time.Now()
	for i := 0; i < count; i++ {
		made = must(encoder.Encode(text, peer.PKCS1))
	}
	encoded := time.Now()
	for i := 0; i < count; i++ {
		must(decoder.Decode(made, peer.PKCS1))
	}
	decoded := time.Now()
	fmt.Printf("%.1f %.1f\n", float64(encoded.Sub(start).Microseconds())/float64(count),
		float64(decoded.Sub(encoded).Microseconds())/float64(count))
}
