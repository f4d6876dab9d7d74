// The index of this invocation over the whole grid, whose groups may run in
// two dimensions (the way dispatches of more than 65535 groups are split).
uint grid_index() {
  uint group = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
  return group * gl_WorkGroupSize.x + gl_LocalInvocationID.x;
}
