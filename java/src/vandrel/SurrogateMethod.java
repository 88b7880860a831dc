package vandrel;

/**
 * How a surrogate data set is derived from the data. Every method keeps the number of events of
 * each train and destroys the fine temporal coordination between trains. Times that a jitter
 * moves out of the surrogate window wrap around to its other end. The names and order are the
 * engine's.
 */
public enum SurrogateMethod {
  /** The data themselves, unchanged; a spectrum from it is the data's own. */
  IDENTITY,
  /** Every event time drawn uniformly in the window. */
  UNIFORM,
  /** Every event moved by its own jitter. */
  DITHER,
  /** Every whole train moved by one jitter, keeping the intervals within the train. */
  SHIFT,
  /** Every event a jittered copy of an event drawn from all trains' pooled events. */
  KERNEL,
  /** The pooled event times dealt out to the trains at random, each with a jitter. */
  PERMUTE,
  /**
   * As {@link #PERMUTE} within consecutive blocks of the block length, so that every train keeps
   * its number of events in each block.
   */
  BLOCK_PERMUTE,
  /**
   * Every event moved by its own jitter within the gaps to its neighbours in its train, so that
   * each train keeps its shortest interval (its refractory period, or dead time).
   */
  DEAD_TIME_DITHER
}
