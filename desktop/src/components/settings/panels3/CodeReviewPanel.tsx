// 代码审查: the review mode with its checklist template, the interval, the rules.
import { REVIEW_TEMPLATES, templateOf, type ReviewMode } from '../../../lib/code-review';
import { Field, Row, SaveBar, SectionCard, Seg, useSettings, useSliceDraft, type PanelProps } from '../shared';
import { StepSlider } from './fields';

const MODE_OPTIONS = REVIEW_TEMPLATES.map((t) => ({ value: t.mode, label: t.label }));

export function CodeReviewPanel(_props: PanelProps) {
  const { save } = useSettings();
  const [review, setReview] = useSliceDraft('code_review');

  return (
    <>
      <SectionCard title="代码审查">
        <Row title="审查模式" hint="快速=只查明显错误；标准=常规清单；严格=全量清单（config.code_review.mode）">
          <Seg
            value={review.mode}
            options={MODE_OPTIONS}
            // A mode brings its own checklist, replacing whatever the field held.
            onChange={(mode: ReviewMode) => setReview((r) => ({ ...r, mode, checklist: templateOf(mode) }))}
            ariaLabel="审查模式"
          />
        </Row>
        <Row title="审阅间隔" hint={'每 ' + review.interval + ' 步审查一次（config.code_review.interval）'}>
          <StepSlider value={review.interval} onChange={(interval) => setReview((r) => ({ ...r, interval }))} label="审阅间隔" />
        </Row>
        <div className="review-checklist">
          <Field label="自定义审查规则（每行一条，config.code_review.checklist）">
            <textarea
              className="field-input checklist-input"
              rows={7}
              placeholder="检查边界条件与空值处理"
              value={review.checklist}
              onChange={(e) => setReview((r) => ({ ...r, checklist: e.target.value }))}
            />
          </Field>
        </div>
        <SaveBar label="保存代码审查设置" onSave={() => save({ code_review: review }, '代码审查设置已保存')} />
      </SectionCard>
    </>
  );
}
