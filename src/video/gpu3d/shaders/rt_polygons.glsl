// The polygon records the traced picture kernels read (the including kernel
// declares the word array `polys`): a polygon's colour word, 0 for an index
// past the array.

uint poly_colour(uint polygon) {
  uint word = polygon * poly_words + 15u;
  return word < uint(polys.length()) ? polys[word] : 0u;
}
